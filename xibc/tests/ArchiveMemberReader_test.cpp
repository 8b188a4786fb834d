// The reader's checksums: members taken whole when their bytes give the CRC-32 the archive
// declares, refused with libarchive's words when one byte differs (by a scan and by extract()),
// whether the reader checks a member itself (its central directory record known for certain) or has
// libarchive read it again (a record it cannot tell: a duplicate offset, a name that is not the
// local header's).
#include "registry/ArchiveMemberReader.h"

#include "ZipTestUtil.h"
#include "xib/Util/Exception.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Xib::Controller::ArchiveMemberReader;

std::string randomText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Members and their bytes: one stored, one deflated (bytes that do not compress, so a flipped
// byte passes the inflater and only the checksum tells), and a short text.
const std::map<std::string, std::string>& contents() {
  static const std::map<std::string, std::string> members = {
      {"a/stored.bin", randomText(300000, 1)},
      {"b/deflated.bin", randomText(200000, 2)},
      {"c.txt", "short text"}};
  return members;
}

std::string zipBytes() {
  std::string bytes;
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  std::size_t used = 0;
  std::vector<char> buffer(4 << 20);
  archive_write_open_memory(zip, buffer.data(), buffer.size(), &used);
  for (const auto& member : contents()) {
    if (member.first == "a/stored.bin") {
      archive_write_zip_set_compression_store(zip);
    } else {
      archive_write_zip_set_compression_deflate(zip);
    }
    ziptest::addMember(zip, member.first, member.second);
  }
  archive_write_close(zip);
  archive_write_free(zip);
  return std::string(buffer.data(), used);
}

using ziptest::centralRecord;
using ziptest::put32;
using ziptest::u16;
using ziptest::u32;
using ziptest::withDuplicateRecord;

std::size_t dataOf(const std::string& bytes, const std::string& name) {
  const std::string signature("PK\x03\x04", 4);
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 4)) {
    if (u16(bytes, at + 26) == name.size() && bytes.compare(at + 30, name.size(), name) == 0) {
      return at + 30 + name.size() + u16(bytes, at + 28);
    }
  }
  ADD_FAILURE() << "no local header of " << name;
  return 0;
}

// The archive with the record of `name` naming it `other` (as long), its local header not.
std::string withOtherRecordName(std::string bytes, const std::string& name,
                                const std::string& other) {
  bytes.replace(centralRecord(bytes, name) + 46, other.size(), other);
  return bytes;
}

// How the message of a member refused for its checksum starts.
std::string badChecksumStart(const std::string& member, const std::string& path) {
  std::string text = "Failed to read content of ";
  text.append(member).append(" from ").append(path).append(" archive. ZIP bad CRC: 0x");
  return text;
}

class ArchiveMemberReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xib-reader-test-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    work = pattern;
  }
  void TearDown() override { fs::remove_all(work); }

  std::string write(const std::string& bytes) {
    std::string path = work + "/p" + std::to_string(++written) + ".zip";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Scans the archive taking every member; the members' bytes, or the message it raised.
  std::string scan(const std::string& path, std::map<std::string, std::string>& taken,
                   std::uint64_t& rereads) {
    ArchiveMemberReader reader(path);
    std::map<std::string, std::ostringstream> streams;
    try {
      reader.scan([](const std::string&) -> std::uint64_t { return UINT64_MAX; },
                  [&](const std::string& name) -> std::ostream& { return streams[name]; });
    } catch (const Xib::Util::Exception& e) {
      rereads = reader.TEST_rereadMembers();
      return e.what();
    }
    for (auto& stream : streams) taken[stream.first] = stream.second.str();
    rereads = reader.TEST_rereadMembers();
    return "";
  }

  std::string work;
  int written = 0;
};

TEST_F(ArchiveMemberReaderTest, MembersAreTakenWholeAndRefusedForOneByte) {
  const std::string clean = zipBytes();
  struct Case {
    std::string label;
    std::function<std::string(const std::string&)>
        shape;              // the archive, before any byte is flipped
    std::string member;     // the member whose byte is flipped
    std::uint64_t rereads;  // members libarchive reads again
  };
  const std::vector<Case> cases = {
      {"stored", [](const std::string& bytes) { return bytes; }, "a/stored.bin", 0},
      {"deflated", [](const std::string& bytes) { return bytes; }, "b/deflated.bin", 0},
      {"duplicate record, stored",
       [](const std::string& bytes) { return withDuplicateRecord(bytes, "a/stored.bin"); },
       "a/stored.bin", 1},
      {"duplicate record, deflated",
       [](const std::string& bytes) { return withDuplicateRecord(bytes, "b/deflated.bin"); },
       "b/deflated.bin", 1},
      {"record of another name",
       [](const std::string& bytes) {
         return withOtherRecordName(bytes, "a/stored.bin", "a/stored.bim");
       },
       "a/stored.bin", 1},
  };
  for (const Case& entry : cases) {
    const std::string shaped = entry.shape(clean);
    std::map<std::string, std::string> taken;
    std::uint64_t rereads = 0;
    EXPECT_EQ("", scan(write(shaped), taken, rereads)) << entry.label;
    EXPECT_TRUE(contents() == taken) << entry.label;
    EXPECT_EQ(entry.rereads, rereads) << entry.label;

    std::string flipped = shaped;
    flipped[dataOf(flipped, entry.member) + 1000] ^= 0x20;
    const std::string path = write(flipped);
    taken.clear();
    const std::string message = scan(path, taken, rereads);
    EXPECT_EQ(0u, message.rfind(badChecksumStart(entry.member, path), 0))
        << entry.label << ": " << message;
    EXPECT_EQ(entry.rereads, rereads) << entry.label;
    // The one member on its own, as extract() reads it.
    ArchiveMemberReader single(path);
    std::ostringstream out;
    std::string alone = "no exception";
    try {
      single.extract(entry.member, out);
    } catch (const Xib::Util::Exception& e) {
      alone = e.what();
    }
    EXPECT_EQ(0u, alone.rfind(badChecksumStart(entry.member, path), 0))
        << entry.label << ", extract: " << alone;
  }
}

// The record's checksum is the one the data must give: one that disagrees refuses the member,
// the data as written.
TEST_F(ArchiveMemberReaderTest, AChecksumTheDataDoesNotGiveIsRefused) {
  for (const std::string member : {"a/stored.bin", "b/deflated.bin", "c.txt"}) {
    std::string bytes = zipBytes();
    const std::size_t record = centralRecord(bytes, member);
    put32(bytes, record + 16, u32(bytes, record + 16) ^ 1);
    const std::string path = write(bytes);
    std::map<std::string, std::string> taken;
    std::uint64_t rereads = 0;
    const std::string message = scan(path, taken, rereads);
    EXPECT_EQ(0u, message.rfind(badChecksumStart(member, path), 0)) << member << ": " << message;
    EXPECT_EQ(0u, rereads) << member;
  }
}

}  // namespace
