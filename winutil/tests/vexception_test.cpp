/*
 * Pins the text, code and dynamic type of failures as they are thrown, gain locations and cross
 * publicOperation. twoLocationAccessDenied builds an error with two locations, and
 * kTwoLocationMessage is the text it must give; the tests of the message, of copying and of
 * publicOperation share that expectation. Tables then fix which code selects which exception class
 * and how errno values and Win32 codes map onto each other.
 */
#include "winutil/vexception.h"

#include "winutil/ErrorCodes.h"
#include "winutil/PublicOperation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <typeinfo>

namespace winutil {
namespace {

using location = vexception::location;

TEST(vexception, MessageWithoutLocationsIsTheText) {
  vexception e("plain text");
  EXPECT_EQ(e.message(), "plain text");
  EXPECT_STREQ(e.what(), "plain text");
  EXPECT_EQ(e.code(), 0u);
}

TEST(vexception, EmptyDetailSitsDirectlyBeforeTheParenthesis) {
  vexception e("failed", location("", "cstr", 12));
  EXPECT_EQ(e.message(), "failed\n   at (cstr line 12)");
  // Locations are appended, so the innermost one stays first. The line number is signed and prints
  // as given.
  e.addLocation(location("open('x')", "VFile::open", -3));
  EXPECT_EQ(e.message(), "failed\n   at (cstr line 12)\n   at open('x')(VFile::open line -3)");
  EXPECT_EQ(e.text(), "failed");
  ASSERT_EQ(e.locations().size(), 2u);
  EXPECT_EQ(e.locations()[1].function, "VFile::open");
}

// A failed write (code 5) that then passed through a service command.
vosexception twoLocationAccessDenied() {
  try {
    throwOSException("Write to file 'a.log'", 5, location("", "VFile::write", 40));
  } catch (vexception& e) {
    // The handler holds a reference, so the location lands on the exception in flight and the bare
    // rethrow carries both.
    e.addLocation(location("generateAesKey('sym_key')", "KorvelSrvClient::generateAesKey", 77));
    try {
      throw;
    } catch (vosexception& os) {
      // The copy slices the access-denied class down to vosexception, which still keeps the code
      // and both locations. Returning from the outer handler would slice to vexception and lose
      // the 5.
      return os;
    }
  }
  return vosexception(0, nullptr, location("", "", 0));
}

// System text with the code, then " at " and the operation, then one indented line for each
// location in the order they were added.
const char kTwoLocationMessage[] =
    "Permission denied (Error code 5) at Write to file 'a.log'\n"
    "   at (VFile::write line 40)\n"
    "   at generateAesKey('sym_key')(KorvelSrvClient::generateAesKey line 77)";

TEST(vosexception, TwoLocationMessageExactly) {
  const vosexception e = twoLocationAccessDenied();
  EXPECT_EQ(e.message(), kTwoLocationMessage);
  EXPECT_EQ(e.code(), 5u);
}

TEST(vosexception, CaughtAsEachBaseClass) {
  auto raise = [] {
    throwOSException("Write to file 'a.log'", 5, location("", "VFile::write", 40));
  };
  // The checks run from the most derived class to std::exception, so each proves a further link of
  // the inheritance chain.
  EXPECT_THROW(raise(), VAccessDeniedException);
  EXPECT_THROW(raise(), vosexception);
  EXPECT_THROW(raise(), vexception);
  EXPECT_THROW(raise(), Error);
  EXPECT_THROW(raise(), std::runtime_error);
  EXPECT_THROW(raise(), std::exception);
  try {
    raise();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Permission denied (Error code 5) at Write to file 'a.log'\n"
                 "   at (VFile::write line 40)");
  }
}

TEST(vosexception, PublicOperationRethrowsAPlainVexceptionWithOneMoreLocation) {
  try {
    publicOperation(
        location("generateAesKey('sym_key')", "KorvelSrvClient::generateAesKey", 77),
        [] { throwOSException("Write to file 'a.log'", 5, location("", "VFile::write", 40)); });
    FAIL() << "nothing thrown";
  } catch (const vosexception&) {
    // This handler has to come first: the one for vexception would also take a vosexception.
    FAIL() << "the subclass travelled on";
  } catch (const vexception& e) {
    EXPECT_EQ(typeid(e), typeid(vexception));
    // The number is gone from code() but survives in the text as "(Error code 5)".
    EXPECT_EQ(e.code(), 0u);
    EXPECT_EQ(e.message(), kTwoLocationMessage);
  }
}

TEST(vosexception, CopyAsVexceptionDropsTheCode) {
  const vosexception e = twoLocationAccessDenied();
  // Slicing keeps text and locations but not the code, the same loss that publicOperation causes.
  const vexception copy(e);
  EXPECT_EQ(copy.code(), 0u);
  EXPECT_EQ(copy.message(), e.message());
  const vosexception same(e);
  EXPECT_EQ(same.code(), 5u);
}

TEST(PublicOperation, ConvertsEveryKindOfFailure) {
  // The "%s" must reach the message unchanged, which shows that the detail is not used as a
  // format.
  const location where("op(%s)", "Class::op", 9);
  struct Case {
    std::function<void()> body;
    const char* message;
  };
  // A thrown int has no text to pass on and becomes "Unexpected error". The ArgumentException
  // arrives with a location of its own, which stays ahead of the one added here.
  const Case cases[] = {
      {[] { throw std::logic_error("std text"); }, "std text\n   at op(%s)(Class::op line 9)"},
      {[] { throw cwrpexception(0xC0000005u); },
       "C structured exception: 0xc0000005\n   at op(%s)(Class::op line 9)"},
      {[] { throw 42; }, "Unexpected error\n   at op(%s)(Class::op line 9)"},
      {[] { throw ArgumentException("bad", location("", "f", 1)); },
       "bad\n   at (f line 1)\n   at op(%s)(Class::op line 9)"},
  };
  for (const Case& c : cases) {
    try {
      publicOperation(where, c.body);
      ADD_FAILURE() << "nothing thrown";
    } catch (const vexception& e) {
      EXPECT_EQ(typeid(e), typeid(vexception));
      EXPECT_EQ(e.message(), c.message);
    }
  }
  EXPECT_EQ(publicOperation(where, [] { return 7; }), 7);
}

TEST(throwOSException, ChoosesTheClassByCode) {
  struct Case {
    std::uint32_t code;
    // type_info cannot be copied, so the row holds a reference; the objects that typeid names last
    // until the program ends.
    const std::type_info& type;
  };
  // Codes 6 and 1460 have no class of their own and fall back to vosexception.
  const Case cases[] = {
      {2, typeid(VFileNotFoundException)},
      {3, typeid(VPathNotFoundException)},
      {5, typeid(VAccessDeniedException)},
      {6, typeid(vosexception)},
      {14, typeid(VOutOfMemoryException)},
      {32, typeid(VSharingViolationException)},
      {38, typeid(VEOFException)},
      {80, typeid(VFileExistsException)},
      {122, typeid(VInsufficientBufferException)},
      {183, typeid(VAlreadyExistsException)},
      {1060, typeid(VServiceDoesNotExistException)},
      {1072, typeid(VServiceMarkedForDeleteException)},
      {1073, typeid(VServiceAlreadyExistsException)},
      {2245, typeid(VPasswordTooShortException)},
      {1460, typeid(vosexception)},
  };
  for (const Case& c : cases) {
    try {
      throwOSException(nullptr, c.code, location("", "f", 1));
    } catch (const vosexception& e) {
      // typeid compares the exact class, where a handler would also accept a subclass.
      EXPECT_EQ(typeid(e), c.type) << c.code;
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.message(), osErrorText(nullptr, c.code) + "\n   at (f line 1)");
    }
  }
}

TEST(osErrorText, TextSuffixAndUnknownCodes) {
  EXPECT_EQ(osErrorText("Lock object", 5), "Permission denied (Error code 5) at Lock object");
  EXPECT_EQ(osErrorText(nullptr, 2), "No such file or directory (Error code 2)");
  EXPECT_EQ(osErrorText(nullptr, 123456), "Unknown error (Error code 123456)");
  // The code prints as unsigned; as a signed number this one would read -1.
  EXPECT_EQ(osErrorText("x", 4294967295u), "Unknown error (Error code 4294967295) at x");
  EXPECT_EQ(osErrorText(nullptr, 1460),
            "This operation returned because the timeout period expired. (Error code 1460)");
}

TEST(throwOutOfMemory, PlainVexceptionWithoutTrail) {
  try {
    throwOutOfMemory();
  } catch (const vosexception&) {
    FAIL() << "must be a plain vexception";
  } catch (const vexception& e) {
    // The 14 appears in the text alone, since a plain vexception carries no code.
    EXPECT_EQ(e.message(), "Cannot allocate memory (Error code 14)");
    EXPECT_TRUE(e.locations().empty());
  }
}

TEST(ErrorCodes, ErrnoMapsOntoWin32AndBack) {
  const std::pair<int, std::uint32_t> table[] = {
      {ENOENT, 2},  {ENOTDIR, 3},        {EACCES, 5},      {EPERM, 5},    {EBADF, 6},
      {ENOMEM, 14}, {EBUSY, 32},         {ENOTEMPTY, 145}, {EEXIST, 183}, {ETIMEDOUT, 1460},
      {EINVAL, 87}, {ENAMETOOLONG, 206}, {EPIPE, 109},     {ENOSPC, 112}, {0, 0},
  };
  for (const auto& row : table) EXPECT_EQ(win32FromErrno(row.first), row.second) << row.first;
  // EACCES and EPERM both become 5, so the way back can give just one of them.
  EXPECT_EQ(errnoFromWin32(5), EACCES);
  EXPECT_EQ(errnoFromWin32(32), EBUSY);
  EXPECT_EQ(errnoFromWin32(1060), 0);
  // An errno without a Win32 counterpart survives the trip with its own text.
  const std::uint32_t code = win32FromErrno(ECHILD);
  // The added bit keeps a raw errno apart from real Win32 numbers, and errnoFromWin32 removes it
  // again.
  EXPECT_EQ(code, win32::kErrnoCodeBit | ECHILD);
  EXPECT_EQ(errnoFromWin32(code), ECHILD);
  EXPECT_EQ(osErrorText(nullptr, code),
            "No child processes (Error code " + std::to_string(code) + ")");
}

TEST(throwLastError, UsesErrno) {
  // Set right before the call, because library calls in between could overwrite errno.
  errno = ENOENT;
  try {
    throwLastError("open '/nowhere'", location("", "VFile::open", 3));
  } catch (const VFileNotFoundException& e) {
    EXPECT_EQ(
        e.message(),
        "No such file or directory (Error code 2) at open '/nowhere'\n   at (VFile::open line 3)");
  }
}

}  // namespace
}  // namespace winutil
