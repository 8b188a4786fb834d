/*
 * Checks the text form of AES-128-CBC values, `$AES-128-CBC$<iv>$<data>` with both parts in
 * Base64, from key construction through encrypt, toString, fromString and decrypt. The helpers
 * protect and unprotect chain those calls so that a test can deal in plain strings, while tests of
 * damaged input change the EncryptedMessage in between. Further groups test Base64 on its own and
 * exchange ciphertext with the openssl program, run as a child process. The current key is shared
 * by the whole process, so the tests that install one stand last and the earlier ones that look at
 * it allow for a key being there.
 */
#include "xib/Util/SymmetricEncryption.h"

#include "utils/SymmetricEncryptionInit.h"
#include "xib/Util/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; run() passes it on so that the child gets the same
// environment.
extern char** environ;

namespace {

namespace se = Velmora::SymmetricEncryption;

const std::string kSchema = "AES-128-CBC";
// Includes both dollars, so kPrefix + "$" is the complete text of an empty value: no IV, no data.
const std::string kPrefix = "$AES-128-CBC$";

// Gives 16 repeatable bytes, which fit a key as well as an IV. The sum wraps at 256: seed 0xF0
// starts 240, 247, 254, 5. Two different seeds differ in each position.
se::Bytes keyBytes(std::uint8_t seed) {
  se::Bytes key(16);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return key;
}

se::EncryptionKey aesKey(std::uint8_t seed) {
  // The buffer ends with this function, so the returned key has to hold its own copy of the bytes.
  const se::Bytes bytes = keyBytes(seed);
  return se::EncryptionKey(kSchema, bytes.data(), bytes.size());
}

// The null pointer goes with a size of 0; with the empty schema the constructor reads no key
// bytes.
se::EncryptionKey clearKey() { return se::EncryptionKey(std::string(), nullptr, 0); }

// With a clear key the result is the value itself, without prefix or encoding.
std::string protect(const std::string& value, const se::EncryptionKey& key) {
  return se::toString(se::encrypt(value, key));
}

// Takes the two-step way through fromString on purpose; that the text overload of decrypt agrees
// with it is checked separately in DecryptingTheTextAgreesWithTheTwoSteps.
std::string unprotect(const std::string& text, const se::EncryptionKey& key) {
  return se::decrypt(se::fromString(text), key);
}

// Writes two digits for each byte, high half first, so 0x0A becomes "0a". The -K and -iv options
// of openssl take this form, and a dropped leading zero would shift the digits after it.
std::string hex(const se::Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The parts of "$AES-128-CBC$<iv>$<data>" after the prefix.
std::pair<std::string, std::string> parts(const std::string& text) {
  // The text must start with kPrefix; this is not checked here, and substr throws
  // std::out_of_range if the text is shorter than the prefix.
  const std::string rest = text.substr(kPrefix.size());
  // The text needs its inner dollar: without one, find gives npos, npos + 1 wraps to 0 and both
  // halves would be the whole rest.
  const std::size_t dollar = rest.find('$');
  return {rest.substr(0, dollar), rest.substr(dollar + 1)};
}

// Removes the equals signs wherever they stand, since the padding of the IV sits in the middle of
// the text, before the second part. Neither the prefix nor the Base64 alphabet contains one.
std::string withoutPadding(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

struct RunResult {
  // Stays -1 when the program could not be started, and is -1 too when it ended by a signal
  // instead of exiting.
  int status = -1;
  std::string out;
};

// Runs a program (no shell) with `input` on its standard input and collects its output.
RunResult run(const std::vector<std::string>& args, const std::string& input) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited in[1], it
  // would hold its own input open and never see the end of it.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1 stay
  // open in the new program.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call. The cast only satisfies the
  // signature; posix_spawnp does not modify the strings.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Returns an error number instead of setting errno. A missing program may show up here or as
  // exit status 127 of the child; either way the caller sees a status other than 0.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // The parent must give up its copy of the write end, or the read loop below would never reach
  // end of file.
  close(out[1]);
  RunResult result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return result;
  }
  // Inputs are small enough for the pipe buffer, so writing first cannot deadlock.
  std::size_t sent = 0;
  // A write may take fewer bytes than offered, so the loop goes on from where the last one
  // stopped.
  while (sent < input.size()) {
    const ssize_t n = write(in[1], input.data() + sent, input.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Signals end of input; openssl enc needs it before it can pad and write the last block.
  close(in[1]);
  char buffer[4096];
  // Normally ends when read returns 0 at end of file. The limit of 10000 rounds of up to 4096
  // bytes stops a child that never finishes its output.
  for (int rounds = 0; rounds < 10000; ++rounds) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // Waits only after the output is drained, because a child blocked on a full pipe would not exit.
  // It also reaps the child, so no zombie stays behind.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A constructor that accepts a case which should fail is caught by comparing the expected error
// with the empty string; a rejected case is judged by the exact message.
TEST(SymmetricEncryptionKey, ConstructionRulesBySchemaAndSize) {
  struct Case {
    std::string schema;
    std::size_t size;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {kSchema, 16, ""},
      {kSchema, 15, "Wrong encryption key size"},
      {kSchema, 17, "Wrong encryption key size"},
      {kSchema, 32, "Wrong encryption key size"},
      {kSchema, 0, "Wrong encryption key size"},
      {"", 0, ""},
      {"", 5, ""},
      {"AES-256-CBC", 32, "Unsupported encryption schema: AES-256-CBC"},
      {"aes-128-cbc", 16, "Unsupported encryption schema: aes-128-cbc"},
  };
  // Longer than the largest size in the table, 32, so a constructor that reads the given count
  // stays inside the buffer.
  const se::Bytes bytes(64, 0xAB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema + "/" + std::to_string(c.size));
    try {
      se::EncryptionKey key(c.schema, bytes.data(), c.size);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(key.schema(), c.schema);
      // The empty schema keeps zero bytes of the given count and reads none.
      const se::Bytes expected = c.schema.empty() ? se::Bytes(c.size, 0) : se::Bytes(16, 0xAB);
      EXPECT_EQ(key.key(), expected);
    } catch (const se::UnsupportedSchema& e) {
      EXPECT_EQ(e.what(), c.error);
      // UnsupportedSchema is caught ahead of its base class, which makes it possible to check that
      // a wrong size under the known schema is not reported as an unknown schema.
      EXPECT_NE(c.schema, kSchema);
    } catch (const se::Exception& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(SymmetricEncryptionExceptions, MessagesAndFamily) {
  EXPECT_STREQ(se::BadFormat().what(), "Malformed encrypted message format");
  EXPECT_STREQ(se::NoCurrentKey().what(), "No current key specified");
  EXPECT_STREQ(se::DecryptionFailed("x").what(), "Decryption failed: x");
  EXPECT_STREQ(se::EncryptionFailed("y").what(), "Encryption failed: y");
  EXPECT_STREQ(se::UnsupportedSchema("Z").what(), "Unsupported encryption schema: Z");
  // Both throws are caught through a base class, so handlers written for se::Exception or
  // std::runtime_error keep working.
  EXPECT_THROW(throw se::BadFormat(), se::Exception);
  EXPECT_THROW(throw se::NoCurrentKey(), std::runtime_error);
}

TEST(SymmetricEncryption, ValuesStayClearWhileNoKeyIsInstalled) {
  // The tests of the current key leave one installed, so a shuffled or repeated run can reach this
  // point with a key in place.
  if (!se::currentKey().schema().empty()) GTEST_SKIP() << "a key was installed in this process";
  // "$AES-128-CBC" lacks the closing dollar of the prefix and therefore counts as clear text when
  // it is read back.
  for (const std::string value : {"", "secret", "$AES-128-CBC", "p\xC3\xA4ss\0w"}) {
    EXPECT_EQ(protect(value, se::currentKey()), value);
    EXPECT_EQ(unprotect(value, se::currentKey()), value);
  }
}

TEST(SymmetricEncryption, DefaultKeyExistsFromLoad) {
  // Either the default key or one installed by an earlier case of this process.
  const se::EncryptionKey& key = se::currentKey();
  // Two calls with no replacement in between must refer to the same object, not to a temporary
  // copy.
  EXPECT_EQ(&key, &se::currentKey());
  if (key.schema().empty()) {
    EXPECT_TRUE(key.key().empty());
  }
}

// Collects level and text of the log lines in order and drops the first argument of write.
struct RecordingBackend : Platform::Logger::Backend {
  std::vector<std::pair<int, std::string>> lines;
  void write(const std::string&, int level, const std::string& text) override {
    lines.emplace_back(level, text);
  }
};

TEST(SymmetricEncryption, StoringInClearWarnsOncePerProcess) {
  Platform::Logger& logger = Xib::Util::logger();
  Platform::Logger::Backend& previous = logger.currentBackend();
  RecordingBackend rec;
  logger.backend(rec);
  // The warning is given once per process, and an earlier test may have used it up by storing a
  // value under a clear key.
  se::detail::TEST_resetClearValueWarning();
  protect("", clearKey());  // nothing worth a warning
  EXPECT_TRUE(rec.lines.empty());
  protect("secret-one", clearKey());
  protect("secret-two", clearKey());
  protect("secret-three", aesKey(2));
  // Restored before the first ASSERT, which would leave the function early and let the logger keep
  // a reference to the destroyed rec.
  logger.backend(previous);
  // One line for three values: the second clear value is silent because the warning was already
  // given, the third because it is encrypted.
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].first, Platform::Logger::Warning);
  // All three values contain "secret", so this shows that the warning does not quote the value it
  // is about.
  EXPECT_EQ(rec.lines[0].second.find("secret"), std::string::npos);
}

TEST(SymmetricEncryption, EncryptedTextWithoutKeyRaisesNoCurrentKey) {
  const std::string text = protect("secret", aesKey(1));
  EXPECT_THROW(unprotect(text, clearKey()), se::NoCurrentKey);
  // An empty encrypted value needs no key.
  EXPECT_EQ(unprotect(kPrefix + "$", clearKey()), "");
  // Text without the prefix is returned as it is, so the missing key matters only where there is
  // ciphertext.
  EXPECT_EQ(unprotect("plain", clearKey()), "plain");
}

TEST(SymmetricEncryption, LengthsOfTheTextParts) {
  struct Case {
    std::size_t plain;
    std::size_t ivChars;
    std::size_t dataChars;
  };
  // For 16 bytes of plain text, padding adds a full block, which makes 32 bytes, and Base64 turns
  // these into 11 groups of 4, or 44 characters. For 1024 it is 1040 bytes and 347 groups, or 1388
  // characters. The IV of 16 bytes takes 6 groups, or 24 characters.
  const Case cases[] = {{1, 24, 24},  {15, 24, 24}, {16, 24, 44},
                        {17, 24, 44}, {32, 24, 64}, {1024, 24, 1388}};
  const se::EncryptionKey key = aesKey(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    const std::string value(c.plain, 'v');
    const se::EncryptedMessage message = se::encrypt(value, key);
    EXPECT_EQ(message.iv.size(), 16u);
    // Padding adds between 1 and 16 bytes, so a multiple of 16 grows by a whole block: 15 gives
    // 16, but 16 gives 32.
    EXPECT_EQ(message.data.size(), 16 * (c.plain / 16 + 1));
    const std::string text = se::toString(message);
    // Has to hold before parts() is called, which cuts off the prefix without looking at it.
    ASSERT_EQ(text.compare(0, kPrefix.size(), kPrefix), 0);
    const auto p = parts(text);
    EXPECT_EQ(p.first.size(), c.ivChars);
    EXPECT_EQ(p.second.size(), c.dataChars);
    EXPECT_EQ(unprotect(text, key), value);
  }
}

TEST(SymmetricEncryption, EmptyValueUnderAKey) {
  const se::EncryptionKey key = aesKey(4);
  const se::EncryptedMessage message = se::encrypt("", key);
  // An empty value skips the cipher; encrypting it would have produced an IV and one block of
  // padding.
  EXPECT_TRUE(message.iv.empty());
  EXPECT_TRUE(message.data.empty());
  EXPECT_EQ(se::toString(message), kPrefix + "$");
  EXPECT_EQ(unprotect(kPrefix + "$", key), "");
}

TEST(SymmetricEncryption, FreshIvEveryTime) {
  const se::EncryptionKey key = aesKey(5);
  const std::string a = protect("same value", key);
  const std::string b = protect("same value", key);
  EXPECT_NE(a, b);
  // The IV itself must differ, not just the text: with a repeated IV and key, CBC gives equal
  // ciphertext for equal values.
  EXPECT_NE(parts(a).first, parts(b).first);
  EXPECT_EQ(unprotect(a, key), "same value");
  EXPECT_EQ(unprotect(b, key), "same value");
}

TEST(SymmetricEncryption, BytesPassUnchanged) {
  const se::EncryptionKey key = aesKey(6);
  std::string value;
  // Covers the 256 byte values, zero among them, so a step that stopped at a terminator or changed
  // the encoding would show.
  for (int i = 0; i < 256; ++i) value += static_cast<char>(i);
  EXPECT_EQ(unprotect(protect(value, key), key), value);
}

TEST(SymmetricEncryption, SwitchingKeysOnOneThread) {
  const se::EncryptionKey a = aesKey(10);
  const se::EncryptionKey b = aesKey(20);
  // Encrypting in the order a, b, a and then decrypting b, a, a makes the key change between
  // neighbouring calls, so a cipher context kept by the thread must not go on with the previous
  // key.
  const std::string ta = protect("for a", a);
  const std::string tb = protect("for b", b);
  const std::string ta2 = protect("for a again", a);
  EXPECT_EQ(unprotect(tb, b), "for b");
  EXPECT_EQ(unprotect(ta, a), "for a");
  EXPECT_EQ(unprotect(ta2, a), "for a again");
  // Wrong key: the padding check fails (or, rarely, the plaintext differs).
  std::string crossed;
  try {
    crossed = unprotect(ta, b);
  } catch (const se::DecryptionFailed&) {
  }
  EXPECT_NE(crossed, "for a");
}

TEST(SymmetricEncryption, DecryptionFailuresAreReportedAndLeaveNothingQueued) {
  const se::EncryptionKey key = aesKey(7);
  // The value has exactly 16 bytes, so the ciphertext has two blocks, 32 bytes, the second made of
  // padding alone. Index 32 - 17 = 15 below is thus the last byte of the first block.
  const se::EncryptedMessage good = se::encrypt("sixteen byte val", key);

  se::EncryptedMessage damaged = good;
  // The value fills one block, so the last block is all padding (16 bytes of 0x10). Changing the
  // block before it changes the same byte of the padding, and only that: its last byte becomes
  // 0x4A, never a valid pad length. (Changing the last block itself garbles it at random, and
  // one time in about 256 the result ends in a valid pad.)
  damaged.data[damaged.data.size() - 17] ^= 0x5A;
  se::EncryptedMessage truncated = good;
  truncated.data.resize(good.data.size() - 3);  // not a multiple of the block
  se::EncryptedMessage wrongKeyed = se::encrypt("x", aesKey(99));
  wrongKeyed.data.back() ^= 1;

  for (const se::EncryptedMessage* m : {&damaged, &truncated}) {
    try {
      se::decrypt(*m, key);
      ADD_FAILURE() << "no exception";
    } catch (const se::DecryptionFailed& e) {
      const std::string what = e.what();
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix. The next check asks for a reason after it.
      EXPECT_EQ(what.rfind("Decryption failed: ", 0), 0u) << what;
      EXPECT_GT(what.size(), std::strlen("Decryption failed: "));
    }
    // OpenSSL keeps errors in a queue for each thread. One left there could later be taken for the
    // failure of an unrelated call.
    EXPECT_EQ(ERR_peek_error(), 0u);
    // The thread's cached context recovers from the failure.
    EXPECT_EQ(se::decrypt(good, key), "sixteen byte val");
  }
}

TEST(SymmetricEncryption, MalformedTexts) {
  const se::EncryptionKey key = aesKey(8);
  const auto p = parts(protect("value", key));
  const std::string iv = p.first;
  const std::string data = p.second;
  const std::string shortIv = se::base64Encode(se::Bytes(8, 1));
  // 17 bytes encode to 24 characters, just as 16 bytes do, so the length of the text cannot tell
  // them apart; the decoded size has to be checked.
  const std::string longIv = se::base64Encode(se::Bytes(17, 1));
  // A well-formed text splits at its dollars into four parts: an empty one, the schema, the IV and
  // the data. The dangling case has 5 characters, one group and a single character that holds 6
  // bits, too few for a byte.
  const std::string bad[] = {
      kPrefix + iv,                            // three parts
      kPrefix + iv + "$" + data + "$",         // five parts
      kPrefix + iv + "$" + data + "$" + iv,    // five parts
      kPrefix + "$" + data,                    // data without IV
      kPrefix + shortIv + "$" + data,          // IV of 8 bytes
      kPrefix + longIv + "$" + data,           // IV of 17 bytes
      kPrefix + "!!!!$" + data,                // no Base64 in the IV
      kPrefix + iv + "$****",                  // no Base64 in the data
      kPrefix + iv + "$" + data.substr(0, 5),  // a dangling Base64 character
      kPrefix + iv + "$ab\ncd",                // line break
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(se::fromString(text), se::BadFormat);
  }
  // A hand-made message with a short IV is refused before the cipher reads it.
  se::EncryptedMessage message = se::encrypt("value", key);
  message.iv.resize(8);
  EXPECT_THROW(se::decrypt(message, key), se::BadFormat);
}

// A value cut right after its IV lost its ciphertext: not an empty value.
TEST(SymmetricEncryption, AnIvWithoutDataIsMalformed) {
  const se::EncryptionKey key = aesKey(12);
  const std::string iv = parts(protect("value", key)).first;
  // The second text has an IV of 22 characters without equals signs, so the unpadded form is held
  // to the same rule.
  for (const std::string& text : {kPrefix + iv + "$", withoutPadding(kPrefix + iv + "$")}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(se::fromString(text), se::BadFormat);
    EXPECT_THROW(se::decrypt(text, key), se::BadFormat);
    // The format is judged before the key: under a clear key the broken text must raise BadFormat,
    // not NoCurrentKey.
    EXPECT_THROW(se::decrypt(text, clearKey()), se::BadFormat);
  }
  se::EncryptedMessage message = se::encrypt("value", key);
  // The same rule holds for a message built in memory, which never passes through fromString.
  message.data.clear();
  EXPECT_THROW(se::decrypt(message, key), se::BadFormat);
}

TEST(SymmetricEncryption, TextsWithoutTheExactPrefixAreClear) {
  for (const std::string text :
       {"$aes-128-cbc$AAAA$BBBB", "$AES-128-CBC", "$AES-256-CBC$a$b", " $AES-128-CBC$a$b", ""}) {
    const se::EncryptedMessage message = se::fromString(text);
    // An empty schema marks a clear message. decrypt then ignores the key it is given, and
    // toString adds no prefix, so the text survives unchanged.
    EXPECT_TRUE(message.schema.empty());
    EXPECT_EQ(se::decrypt(message, aesKey(1)), text);
    EXPECT_EQ(se::toString(message), text);
  }
}

TEST(SymmetricEncryption, ReadsTheUnpaddedFormOfTheUtilityLibrary) {
  const se::EncryptionKey key = aesKey(9);
  // The ciphertexts have 16, 32 or 112 bytes, so the data part loses two, one or two equals signs
  // when the padding is removed.
  for (std::size_t n : {1u, 15u, 16u, 17u, 31u, 100u}) {
    const std::string value(n, 'q');
    const se::EncryptedMessage message = se::encrypt(value, key);
    const std::string text = se::toString(message);
    const std::string unpadded = withoutPadding(text);
    // 16 bytes of IV take 24 characters, the last two of them equals signs.
    EXPECT_EQ(parts(unpadded).first.size(), 22u);
    EXPECT_EQ(unprotect(unpadded, key), value);
  }
}

// The text overload of decrypt must give what fromString followed by decrypt gives: the same
// value, or the same exception with the same text.
TEST(SymmetricEncryption, DecryptingTheTextAgreesWithTheTwoSteps) {
  const se::EncryptionKey key = aesKey(10);
  std::vector<std::string> texts = {
      "",      "plain",       "$AES-128-CBC", "$aes-128-cbc$AAAA$BBBB", kPrefix + "$",
      kPrefix, kPrefix + "$$"};
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 1024u}) {
    std::string value(n, '\0');
    // The factor 31 is odd, so the values run through all 256 bytes before they repeat; the
    // longest value, 1024 bytes, contains each of them.
    for (std::size_t i = 0; i < n; ++i) value[i] = static_cast<char>(i * 31 + 7);
    const std::string text = protect(value, key);
    texts.push_back(text);
    texts.push_back(withoutPadding(text));
  }
  const auto p = parts(protect("value", key));
  const std::string iv = p.first, data = p.second;
  std::string damaged = se::toString(se::encrypt("sixteen byte val", key));
  // Picks a replacement that differs from the present character. The text stays valid Base64, so
  // the damage reaches the cipher. Whether the padding then fails is left open, as only the
  // agreement of the two ways is compared.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  // IVs of 16, 17 and 18 bytes all take 24 characters, with two, one and no equals signs, so a
  // check by length alone would accept each of them. The data cut to 20 characters decodes to 15
  // bytes, which is valid Base64 but no whole block.
  const std::string appended[] = {iv + "$",
                                  iv + "$" + data + "$",
                                  iv + "$" + data + "$" + iv,
                                  "$" + data,
                                  iv,
                                  "!!!!$" + data,
                                  iv + "$****",
                                  iv + "$" + data.substr(0, 5),
                                  iv + "$ab\ncd",
                                  iv + "$" + data.substr(0, 20),
                                  se::base64Encode(se::Bytes(8, 1)) + "$" + data,
                                  se::base64Encode(se::Bytes(17, 1)) + "$" + data,
                                  se::base64Encode(se::Bytes(18, 1)) + "$" + data,
                                  se::base64Encode(se::Bytes(16, 1)) + "$",
                                  "$"};
  for (const std::string& rest : appended) texts.push_back(kPrefix + rest);
  // The IV has its data in positions 0 to 21 and padding in 22 and 23. Positions 20 and 21
  // therefore hit the incomplete last group, the other two hit full groups.
  for (const std::size_t pos : {0u, 10u, 20u, 21u}) {
    for (const char bad : {'*', '=', '\x80'}) {
      std::string badIv = iv;
      badIv[pos] = bad;
      texts.push_back(kPrefix + badIv + "$" + data);
    }
  }
  texts.push_back(damaged);

  // Turns a result into one string of kind and text, so a single comparison covers the value, the
  // exception type and its message. The tag keeps a returned value from looking like an error.
  const auto outcome = [](const std::function<std::string()>& f) -> std::string {
    try {
      return "value:" + f();
    } catch (const se::BadFormat& e) {
      return std::string("BadFormat:") + e.what();
    } catch (const se::NoCurrentKey& e) {
      return std::string("NoCurrentKey:") + e.what();
    } catch (const se::DecryptionFailed& e) {
      return std::string("DecryptionFailed:") + e.what();
    } catch (const std::exception& e) {
      return std::string("other:") + e.what();
    }
  };
  // The right key, a wrong one and none at all, because the order of the format, key and cipher
  // checks shows only when several of them could fail.
  for (const se::EncryptionKey& k : {key, aesKey(11), clearKey()}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const std::string twoSteps = outcome([&] { return se::decrypt(se::fromString(text), k); });
      EXPECT_EQ(outcome([&] { return se::decrypt(text, k); }), twoSteps);
      // Neither way may leave an OpenSSL error behind, including the cases that fail inside the
      // cipher.
      EXPECT_EQ(ERR_peek_error(), 0u);
    }
  }
}

TEST(SymmetricEncryptionBase64, KnownVectors) {
  struct Case {
    std::string bytes;
    std::string padded;
  };
  // The bytes FF FE FD split into the 6-bit values 63, 63, 59 and 61, which gives "//79" and so
  // covers the last character of the alphabet.
  const Case cases[] = {
      {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},          {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"abc", "YWJj"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padded);
    const se::Bytes bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(se::base64Encode(bytes), c.padded);
    EXPECT_EQ(se::base64Decode(c.padded), bytes);
    EXPECT_EQ(se::base64Decode(withoutPadding(c.padded)), bytes);
  }
  EXPECT_EQ(se::base64Encode({}), "");
  EXPECT_TRUE(se::base64Decode("").empty());
  // Padding is either complete or absent: "Zg==" and "Zg" decode, "Zg=" does not. It must also end
  // the text, and white space is not skipped.
  for (const std::string bad : {"=", "A", "A===", "Zg=", "Zg==Zg==", "Z g=", "%%%%", "Zm9v\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(se::base64Decode(bad), se::BadFormat);
  }
}

// Long inputs take the vector paths; every length and every bad position must agree with the
// byte-by-byte rules.
TEST(SymmetricEncryptionBase64, LongInputsRoundTripAndRejectBadCharactersAnywhere) {
  se::Bytes bytes;
  std::uint32_t seed = 12345;
  for (std::size_t n = 0; n < 300; ++n) {
    const std::string text = se::base64Encode(bytes);
    // Rounds up to whole groups of three bytes: n = 4 gives 6 / 3 * 4 = 8 characters.
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    ASSERT_EQ(se::base64Decode(text), bytes) << n;
    if (n > 0) {
      ASSERT_EQ(se::base64Decode(withoutPadding(text)), bytes) << n;
    }
    // A linear congruential generator with a fixed start, so a failure can be repeated. Unsigned
    // arithmetic wraps as intended, and the byte is taken from bit 16 upwards because the low bits
    // of such a generator repeat after short periods.
    seed = seed * 1103515245 + 12345;
    bytes.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  // All 64 alphabet characters, in every position of a group.
  se::Bytes all;
  for (int i = 0; i < 3 * 64; ++i) all.push_back(static_cast<std::uint8_t>(i * 85 + i / 3));
  EXPECT_EQ(se::base64Decode(se::base64Encode(all)), all);

  // 200 characters: three 64-character steps and a scalar rest; 96: one 64- and one
  // 32-character step; 32: one 32-character step.
  for (const std::size_t n : {150u, 72u, 24u}) {
    // The sizes are multiples of 3, so the good text has no padding of its own and an equals sign
    // put anywhere before the last place is wrong.
    const std::string good = se::base64Encode(se::Bytes(n, 0x5C));
    for (std::size_t pos = 0; pos < good.size(); ++pos) {
      // Several of these border on the ranges of the alphabet, where a comparison off by one would
      // let them in: '.' before '/', ':' after '9', '@' before 'A', '[' after 'Z', '`' before 'a'
      // and '{' after 'z'. The characters '-' and '_' belong to the URL variant of Base64.
      for (const char bad :
           {'=', '$', '-', '_', ' ', '\0', '\x80', '\xFF', '.', ':', '@', '[', '`', '{'}) {
        // "=" in the last place is padding.
        if (bad == '=' && pos + 1 == good.size()) continue;
        std::string text = good;
        text[pos] = bad;
        EXPECT_THROW(se::base64Decode(text), se::BadFormat) << n << " " << pos << " " << int(bad);
      }
    }
  }
}

class SymmetricEncryptionOpensslCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so machines without the program report a
    // skip instead of a failure.
    if (run({"openssl", "version"}, "").status != 0) GTEST_SKIP() << "no openssl program";
  }
};

TEST_F(SymmetricEncryptionOpensslCli, ItsOutputDecrypts) {
  const se::Bytes key = keyBytes(0x30);
  const se::Bytes iv = keyBytes(0x90);
  // An empty value comes back from the command line (and the utility library) as one full
  // padding block.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1024u}) {
    std::string value;
    for (std::size_t i = 0; i < n; ++i) value += static_cast<char>('a' + i % 26);
    const RunResult r =
        run({"openssl", "enc", "-aes-128-cbc", "-K", hex(key), "-iv", hex(iv)}, value);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 16 * (n / 16 + 1));
    const std::string text = kPrefix + se::base64Encode(iv) + "$" +
                             se::base64Encode(se::Bytes(r.out.begin(), r.out.end()));
    const se::EncryptionKey k(kSchema, key.data(), key.size());
    EXPECT_EQ(unprotect(text, k), value);
    EXPECT_EQ(unprotect(withoutPadding(text), k), value);
  }
}

TEST_F(SymmetricEncryptionOpensslCli, OurOutputDecryptsThere) {
  const se::Bytes key = keyBytes(0x41);
  const se::EncryptionKey k(kSchema, key.data(), key.size());
  // Length 0 is left out because an empty value has no IV and no ciphertext to hand over.
  for (std::size_t n : {1u, 16u, 33u, 1024u}) {
    const std::string value(n, 'Z');
    // Goes through the text and back, so the bytes passed to openssl are those a reader of the
    // stored text would get.
    const se::EncryptedMessage message = se::fromString(protect(value, k));
    const RunResult r =
        run({"openssl", "enc", "-d", "-aes-128-cbc", "-K", hex(key), "-iv", hex(message.iv)},
            std::string(message.data.begin(), message.data.end()));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, value);
  }
}

TEST(SymmetricEncryptionCurrentKey, FailedReplacementKeepsTheKeyInForce) {
  const se::Bytes first = keyBytes(0x50);
  se::setCurrentKey(kSchema, first.data(), first.size());
  // Held across the replacement below; a key that was replaced must stay alive for callers that
  // still use it.
  const se::EncryptionKey& held = se::currentKey();
  EXPECT_EQ(held.key(), first);
  const std::string text = protect("kept", se::currentKey());

  const se::Bytes big(32, 1);
  // The three calls break different rules: too short, too long, unknown schema. Each has to throw
  // before the current key is touched.
  EXPECT_THROW(se::setCurrentKey(kSchema, big.data(), 15), se::Exception);
  EXPECT_THROW(se::setCurrentKey(kSchema, big.data(), 32), se::Exception);
  EXPECT_THROW(se::setCurrentKey("AES-256-CBC", big.data(), 32), se::UnsupportedSchema);
  EXPECT_EQ(se::currentKey().key(), first);
  EXPECT_EQ(unprotect(text, se::currentKey()), "kept");

  const se::Bytes second = keyBytes(0x60);
  se::setCurrentKey(kSchema, second.data(), second.size());
  EXPECT_EQ(se::currentKey().key(), second);
  // A reference taken before the replacement still reads the old key.
  EXPECT_EQ(held.key(), first);
  EXPECT_EQ(unprotect(text, held), "kept");
}

TEST(SymmetricEncryptionCurrentKey, ReplacingWhileOtherThreadsEncrypt) {
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // The counter is captured by value because the loop goes on changing it while the thread
    // starts; the rest is shared by reference and must outlive the join.
    workers.emplace_back([&, t] {
      const std::string value = "worker " + std::to_string(t);
      for (int i = 0; i < 2000 && !stop.load(); ++i) {
        // One reference serves both steps. Asking for the current key twice could give two
        // different keys, and the decryption would fail without any fault in the replacement.
        const se::EncryptionKey& key = se::currentKey();
        if (se::decrypt(se::encrypt(value, key), key) != value) ++failures;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    const se::Bytes key = keyBytes(static_cast<std::uint8_t>(i));
    se::setCurrentKey(kSchema, key.data(), key.size());
  }
  stop = true;
  // Joining comes before the count is read and before the locals used by the workers go out of
  // scope.
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
