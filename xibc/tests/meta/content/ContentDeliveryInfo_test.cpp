/*
 * Reads the <content> element of small descriptors and checks the delivery record made from it.
 * Each test wraps a fragment into a version 1.2 descriptor, parses it with a MetadataHelper and
 * passes the <content> element to the helper; the generic record is then viewed as a Nuvrak
 * delivery. Errors in the structure of <content> appear while the record is made, but errors
 * inside a template appear when templates() is called. The later tests check that the list read by
 * templates() is shared between calls, views and threads, and that a failed read leaves nothing
 * behind.
 */
#include "xib/Meta/ContentDeliveryInfo.h"

#include "DescriptorTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/Namespaces.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using metatest::findElement;
using metatest::messageOf;
using metatest::versioned;
using Xib::Controller::MetadataHelper;
using Xib::Meta::ContentDeliveryInfo;
using Xib::Meta::Nuvrak::NuvrakTemplate;
namespace Nuvrak = Xib::Meta::Nuvrak;

// Binds the prefixes nv and m for the fragment, so a case can put an element in the Nuvrak
// namespace, in the mail namespace or, without a prefix, in neither of the two.
std::string withContent(const std::string& content) {
  return versioned(
      "1.2", "<content>" + content + "</content>",
      "xmlns:nv=\"" + metatest::ns("nuvrak") + "\" xmlns:m=\"" + metatest::ns("mail") + "\"");
}

// The helper call does the structural checks, so a malformed <content> throws here before the
// Nuvrak view exists.
Nuvrak::ContentDeliveryInfo deliveryOf(const MetadataHelper& helper) {
  return Nuvrak::ContentDeliveryInfo(
      helper.createContentDeliveryInfo(findElement(helper, "content")));
}

// These errors come from making the generic record; no Nuvrak view is built. Text and comments do
// not count as content, and an element named templates is refused unless it is in the Nuvrak
// namespace. A repeated or path-less archive-root also fails at this stage.
TEST(ContentDeliveryInfoTest, ContentElementChecks) {
  const struct {
    const char* content;
    const char* message;
  } cases[] = {
      {"", "<content> tab may not be empty."},
      {"text only<!-- and a comment -->", "<content> tab may not be empty."},
      {"<nv:templates/><nv:templates/>",
       "An Xib package shall contain at most one Nuvrak delivery tag."},
      {"<m:templates/>", "Only Nuvrak delivery is supported now."},
      {"<nv:template/>", "Only Nuvrak delivery is supported now."},
      {"<templates/>", "Only Nuvrak delivery is supported now."},
      {"<nv:templates><nv:archive-root path=\"a\"/><nv:archive-root path=\"b\"/></nv:templates>",
       "An Xib package shall contain at most one Nuvrak archive root."},
      {"<nv:templates><nv:archive-root/></nv:templates>", "element with unspecified 'path'"},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(withContent(c.content));
    EXPECT_EQ(messageOf([&] { helper.createContentDeliveryInfo(findElement(helper, "content")); }),
              c.message)
        << c.content;
  }
}

// An absent attribute gives boost::none while an empty one gives an empty string, so callers can
// tell the two apart. If both forms of the archive root are present, the child element wins:
// "attr" and "child" give "child". A child outside the Nuvrak namespace is ignored.
TEST(ContentDeliveryInfoTest, ClassAndArchiveRoot) {
  const struct {
    const char* templates;
    boost::optional<std::string> templateClass;
    boost::optional<std::string> archiveRoot;
  } cases[] = {
      {"<nv:templates/>", boost::none, boost::none},
      {"<nv:templates class=\"\" archive-root=\"\"/>", std::string(), std::string()},
      {"<nv:templates class=\"web\" archive-root=\"attr\"><nv:archive-root path=\"child\"/>"
       "</nv:templates>",
       std::string("web"), std::string("child")},
      {"<nv:templates><archive-root path=\"other-ns\"/></nv:templates>", boost::none, boost::none},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(withContent(c.templates));
    Nuvrak::ContentDeliveryInfo delivery = deliveryOf(helper);
    EXPECT_EQ(delivery.templateClass(), c.templateClass) << c.templates;
    EXPECT_EQ(delivery.archiveRoot(), c.archiveRoot) << c.templates;
    EXPECT_EQ(delivery.aspect().ns(), Nuvrak::nuvrakNS);
    EXPECT_TRUE(delivery.templates().empty());
  }
}

// The input holds four template elements, but the one without the nv prefix is skipped, which
// leaves three in document order. The same rule hides the unprefixed checksum of the third.
TEST(ContentDeliveryInfoTest, Templates) {
  MetadataHelper helper(
      withContent("<nv:templates><nv:template path=\"a.tgz\"><nv:checksum algorithm=\"md5\"> ab12 "
                  "</nv:checksum></nv:template><nv:template url=\"http://x/b.tgz\"/>"
                  "<template path=\"ignored\"/><nv:template filename=\"c.tgz\">"
                  "<checksum algorithm=\"sha1\">other-ns</checksum></nv:template></nv:templates>"));
  Nuvrak::ContentDeliveryInfo delivery = deliveryOf(helper);
  Xib::Util::SharedList<NuvrakTemplate> templates = delivery.templates();
  // Must be fatal, because the iterator steps below rely on three elements.
  ASSERT_EQ(templates.size(), 3u);
  auto it = templates.begin();
  EXPECT_EQ(it->locationType(), NuvrakTemplate::PATH);
  EXPECT_EQ(it->location(), "a.tgz");
  ASSERT_TRUE(it->checkSum());
  EXPECT_EQ(it->checkSum()->algorithm(), "md5");
  // The checksum text keeps its surrounding spaces; a caller that compares sums has to trim them
  // itself.
  EXPECT_EQ(it->checkSum()->sum(), " ab12 ");
  ++it;
  EXPECT_EQ(it->locationType(), NuvrakTemplate::URL);
  EXPECT_EQ(it->location(), "http://x/b.tgz");
  EXPECT_FALSE(it->checkSum());
  ++it;
  EXPECT_EQ(it->locationType(), NuvrakTemplate::FILENAME);
  EXPECT_FALSE(it->checkSum());
  // Compares addresses, not values: a second call must hand out the very same elements rather than
  // an equal list read again.
  EXPECT_EQ(&*delivery.templates().begin(), &*templates.begin());
  // A view made again from the generic record shares the same list.
  ContentDeliveryInfo generic = delivery;
  EXPECT_EQ(&*Nuvrak::ContentDeliveryInfo(generic).templates().begin(), &*templates.begin());
}

// A good template precedes the bad one in each case, so the read has already accepted an element
// when it fails. Making the delivery succeeds; the exception comes from templates().
TEST(ContentDeliveryInfoTest, BadTemplatesFailEveryCall) {
  const struct {
    const char* templateElement;
    const char* message;
  } cases[] = {
      {"<nv:template/>", "Nuvrak template shall contain exactly one attribute."},
      {"<nv:template path=\"a\" checksum=\"x\"/>",
       "Nuvrak template shall contain exactly one attribute."},
      {"<nv:template href=\"a\"/>", "Unsupported Nuvrak template attribute: href"},
      {"<nv:template path=\"a\"><nv:checksum algorithm=\"a\"/><nv:checksum algorithm=\"b\"/>"
       "</nv:template>",
       "Nuvrak template shall contain at most one checksum."},
      {"<nv:template path=\"a\"><nv:checksum>00</nv:checksum></nv:template>",
       "element with unspecified 'algorithm'"},
  };
  for (const auto& c : cases) {
    MetadataHelper helper(withContent("<nv:templates><nv:template path=\"good\"/>" +
                                      std::string(c.templateElement) + "</nv:templates>"));
    Nuvrak::ContentDeliveryInfo delivery = deliveryOf(helper);
    // Nothing half-read is kept: each call reads again and fails the same way.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(messageOf([&] { delivery.templates(); }), c.message) << c.templateElement;
    }
  }
}

// Eight threads ask one delivery for its templates at the same moment. The 300 elements lengthen
// the read, which makes it likelier that the calls overlap.
TEST(ContentDeliveryInfoTest, ThreadsReadingTemplatesAtOnceShareOneList) {
  std::string templates = "<nv:templates>";
  for (int i = 0; i < 300; ++i) templates += "<nv:template path=\"t" + std::to_string(i) + "\"/>";
  templates += "</nv:templates>";
  MetadataHelper helper(withContent(templates));
  for (int round = 0; round < 5; ++round) {
    Nuvrak::ContentDeliveryInfo delivery = deliveryOf(helper);
    // Sized before the threads start and never resized, so each thread can write its own slot
    // without a lock.
    std::vector<const NuvrakTemplate*> firsts(8);
    std::vector<unsigned> sizes(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // The index is captured by value because the loop changes t while the threads run. They spin
      // on the flag until all eight exist, so that the early ones do not finish the read alone.
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        auto list = delivery.templates();
        sizes[t] = list.size();
        firsts[t] = &*list.begin();
      });
    }
    go = true;
    // Joining comes before the checks, since it is what makes the slots written by the threads
    // visible here.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(sizes[t], 300u);
      // Equal addresses show that all threads ended up with one list, even if several began
      // reading.
      EXPECT_EQ(firsts[t], firsts[0]);
    }
  }
}

}  // namespace
