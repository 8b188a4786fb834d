/*
 * Checks how the library exception carries its message and its throw site, and that both survive
 * copying. The throw site is rendered as [file:line] and read apart from the message, which stays
 * as given. The last test goes through the throwing macro and recovers the library type in a plain
 * std::exception handler. The tests share no objects, so their order does not matter.
 */
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Xib::Util::Exception;

TEST(ExceptionTest, DebugTextNamesTheThrowSiteUnchanged) {
  struct Case {
    const char* file;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"Meta\\PackageInfo.cpp", 7, "[Meta\\PackageInfo.cpp:7]"},
      {"C:/src\\Utils/SharedMap.h", 23, "[C:/src\\Utils/SharedMap.h:23]"},
      {"a.cpp", 0, "[a.cpp:0]"},
      {"a.cpp", -12, "[a.cpp:-12]"},
      {"", 5, "[:5]"},
  };
  for (const Case& c : cases) {
    Exception e(c.file, c.line, "m");
    EXPECT_STREQ(c.expected, e.debug_info()) << c.file << ":" << c.line;
    EXPECT_STREQ("m", e.what());
  }
}

TEST(ExceptionTest, EmptyMessageAndNullFile) {
  Exception e(nullptr, 3, "");
  EXPECT_STREQ("", e.what());
  EXPECT_STREQ("[:3]", e.debug_info());
}

TEST(ExceptionTest, CopyHoldsItsOwnTexts) {
  auto original = std::make_unique<Exception>("f.cpp", 9, "broken descriptor");
  Exception copy(*original);
  // Different pointers mean a separate buffer. The original is destroyed next, so a copy that
  // borrowed its text would be reading released memory.
  EXPECT_NE(original->what(), copy.what());
  original.reset();
  EXPECT_STREQ("broken descriptor", copy.what());
  EXPECT_STREQ("[f.cpp:9]", copy.debug_info());

  Exception assigned("g.cpp", 1, "other");
  assigned = copy;
  EXPECT_STREQ("broken descriptor", assigned.what());
  EXPECT_STREQ("[f.cpp:9]", assigned.debug_info());

  // Self-assignment: dropping the old texts before copying the new ones would lose them here.
  Exception& self = assigned;
  assigned = self;
  EXPECT_STREQ("broken descriptor", assigned.what());
  EXPECT_STREQ("[f.cpp:9]", assigned.debug_info());
}

TEST(ExceptionTest, CaughtAsStdException) {
  try {
    XIB_THROW(std::string("missing attribute"));
    FAIL() << "not thrown";
  } catch (const std::exception& e) {
    EXPECT_STREQ("missing attribute", e.what());
    const auto* xib = dynamic_cast<const Exception*>(&e);
    ASSERT_NE(nullptr, xib);
    // The path in front depends on how the compiler was called, so just the file name and colon
    // are looked for.
    EXPECT_NE(std::string::npos, std::string(xib->debug_info()).find("Exception_test.cpp:"));
  }
}

}  // namespace
