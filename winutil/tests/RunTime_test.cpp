/*
 * Checks how numeric error codes turn into exception classes and message text, and how environment
 * variables are read. A thrown message is the formatted text followed by the code in brackets and
 * the system's wording for it. The table-driven case takes that wording from systemMessage itself,
 * while other cases pin it with literal strings, so the two together cover both the layout and the
 * words.
 */
#include "winutil/RunTime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <typeinfo>

namespace winutil {
namespace {

TEST(RunTimeThrowException, ClassAndMessageByCode) {
  struct Case {
    std::uint32_t code;
    const std::type_info& type;
  };
  const Case cases[] = {
      {2, typeid(RunTime::PathNotFoundException)},
      {3, typeid(RunTime::PathNotFoundException)},
      {5, typeid(RunTime::AccessDeniedException)},
      {6, typeid(RunTime::InvalidHandleException)},
      {15, typeid(RunTime::InvalidPathException)},
      {26, typeid(RunTime::InvalidPathException)},
      {34, typeid(RunTime::InvalidPathException)},
      {123, typeid(RunTime::InvalidPathException)},
      {161, typeid(RunTime::InvalidPathException)},
      {267, typeid(RunTime::InvalidPathException)},
      {32, typeid(RunTime::SharingViolationException)},
      {33, typeid(RunTime::SharingViolationException)},
      {36, typeid(RunTime::SharingViolationException)},
      {80, typeid(RunTime::AlreadyExistsException)},
      {183, typeid(RunTime::AlreadyExistsException)},
      {145, typeid(RunTime::DirectoryNotEmptyException)},
      {1332, typeid(RunTime::NoneMappedException)},
      {87, typeid(Error)},
  };
  for (const Case& c : cases) {
    try {
      RunTime::throwException("Unable to open (%s)", c.code, "x");
    } catch (const std::runtime_error& e) {
      // typeid on a reference to a polymorphic class gives the thrown object's own class, not the
      // caught base. Code 87 must therefore be exactly Error, and a code that landed in a sibling
      // or derived class would not match.
      EXPECT_EQ(typeid(e), c.type) << c.code;
      EXPECT_EQ(std::string(e.what()),
                "Unable to open (x): (" + std::to_string(c.code) + ") " + systemMessage(c.code));
    }
  }
}

TEST(RunTimeThrowException, AccessDeniedText) {
  try {
    RunTime::throwException("Unable to set the object (%s) owner", 5, "/srv/a");
  } catch (const RunTime::AccessDeniedException& e) {
    EXPECT_STREQ(e.what(), "Unable to set the object (/srv/a) owner: (5) Permission denied");
    EXPECT_EQ(e.code(), 5u);
  }
}

TEST(RunTimeThrowException, CodeZeroIsThePlainText) {
  try {
    // The 368 fills the placeholder. With code 0 nothing is appended, neither a number nor a
    // system text.
    RunTime::throwException("Unable to allocate (%d) bytes", 0, 368);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(typeid(e), typeid(Error));
    EXPECT_STREQ(e.what(), "Unable to allocate (368) bytes");
  }
}

TEST(RunTimeThrowException, NegativeCodesPrintSigned) {
  try {
    // The code is printed as a signed 32-bit number: 0x80040205 is 2147746309, and less 4294967296
    // that is -2147220987.
    RunTime::throwException("COM", 0x80040205u);
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "COM: (-2147220987) IDispatch error #5");
  }
}

TEST(systemMessage, KnownAndUnknownCodes) {
  EXPECT_EQ(systemMessage(2), "No such file or directory");
  EXPECT_EQ(systemMessage(0x80040205u), "IDispatch error #5");
  EXPECT_EQ(systemMessage(0x80040201u), "IDispatch error #1");
  // The IDispatch number is the distance from 0x80040200, so 0x80040205 gives 5 and 0x80040201
  // gives 1. The base value itself has no number and falls through to the unknown text.
  EXPECT_EQ(systemMessage(0x80040200u), "Unknown error 0x80040200");
  EXPECT_EQ(systemMessage(99999), "Unknown error 0x1869F");
  std::string text = "old";
  systemMessage(3, text);
  EXPECT_EQ(text, "The system cannot find the path specified.");
}

TEST(getEnvironmentVariable, UnsetEmptyAndLongValues) {
  const std::string name = "WINUTIL_TEST_VAR_" + std::to_string(getpid());
  EXPECT_EQ(getEnvironmentVariable(name), "");
  const std::string value(3000, 'v');
  ASSERT_EQ(setenv(name.c_str(), value.c_str(), 1), 0);
  EXPECT_EQ(getEnvironmentVariable(name), value);
  // A name holding an equals sign and an empty name cannot be set, and both read as an empty value
  // instead of raising.
  EXPECT_EQ(getEnvironmentVariable(name + "=x"), "");
  EXPECT_EQ(getEnvironmentVariable(""), "");
  unsetenv(name.c_str());
}

}  // namespace
}  // namespace winutil
