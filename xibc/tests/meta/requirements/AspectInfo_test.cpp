/*
 * Checks how an aspect reports its namespace, how a mismatch between the actual and the expected
 * namespace becomes an exception, and how a lookup by member value behaves on a list of aspects.
 * The first two tests build dummy aspects from plain strings, while the last one reads its aspects
 * from a parsed descriptor.
 */
#include "xib/Meta/AspectInfo.h"

#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/Namespaces.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Xib::Meta;

TEST(AspectInfo, DummyHasOnlyItsNamespace) {
  DummyAspectInfo dummy("x");
  EXPECT_EQ(dummy.ns(), "x");
  EXPECT_FALSE(dummy.isOptional());
  EXPECT_FALSE(dummy.isAlternative());
  AspectInfo copy = dummy;
  // Addresses are compared, not text, so a copied aspect must share its namespace string with the
  // source.
  EXPECT_EQ(&copy.ns(), &dummy.ns());
  EXPECT_EQ(DummyAspectInfo(choiceNS).ns(), "Dummy Namespace for choices");
}

TEST(AspectInfo, ConversionCheckNamesBothNamespaces) {
  EXPECT_NO_THROW(checkAspectConversion(DummyAspectInfo(PHP::phpNS), PHP::phpNS));
  try {
    checkAspectConversion(DummyAspectInfo(PHP::phpNS), CGI::CGINS);
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Incorrect conversion from HandlerInfo aspect " + PHP::phpNS +
                                         " to aspect " + CGI::CGINS);
  }
  // One trailing slash is enough to fail, so the comparison is exact.
  EXPECT_THROW(checkAspectConversion(DummyAspectInfo(PHP::phpNS + "/"), PHP::phpNS),
               Xib::Util::Exception);
}

TEST(AspectInfo, FindOrThrowTakesTheFirstMatch) {
  Xib::Controller::MetadataHelper helper(metatest::descriptor("<choice><a:x/></choice><b:y/><a:z/>",
                                                              "xmlns:a='urn:a' xmlns:b='urn:b'"));
  AspectInfo a = findOrThrow(helper.aspects(), &AspectInfo::ns, std::string("urn:a"));
  EXPECT_EQ(a.ns(), "urn:a");
  // urn:a occurs as a:x inside the choice and as a:z outside it; the result must be the one that
  // is not an alternative.
  EXPECT_FALSE(a.isAlternative());
  try {
    findOrThrow(helper.aspects(), &AspectInfo::ns, std::string("urn:c"));
    FAIL() << "no exception";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ(e.what(), "[findOrThrow]: a container does not contain the required element.");
  }
}

}  // namespace
