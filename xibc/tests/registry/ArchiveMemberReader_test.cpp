// The archive reader's copy, made while the archive is read: where it is written (no shared
// blocks), a thread of the reader's own writes it, with every signal blocked. The copy holds what
// the passes parsed even when the archive changes under them, also where libarchive reads a
// member again through a handle of its own; the thread runs only while a reader copies and ends
// on every way out of it; a write that fails fails the copy with its message.
#include "registry/ArchiveMemberReader.h"

#include "../ZipTestUtil.h"
#include "xib/Util/Exception.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Xib::Controller::ArchiveLimits;
using Xib::Controller::ArchiveMemberReader;
using Members = std::vector<std::pair<std::string, std::string>>;

// Members of random bytes, `count` of `bytes` each: many blocks of the reader's.
Members randomMembers(int count, std::size_t bytes) {
  std::mt19937 random(5);
  Members members;
  for (int i = 0; i < count; ++i) {
    std::string data(bytes, '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    members.emplace_back("data/" + std::to_string(i) + ".bin", data);
  }
  return members;
}

// With `options`, libarchive's writer options (a compression, say).
void writeArchive(const std::string& path, const Members& members, const char* options = nullptr) {
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  if (options != nullptr) {
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_options(zip, options));
  }
  ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(zip, path.c_str()));
  for (const auto& member : members) {
    ziptest::addMember(zip, member.first, member.second);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> threadIds() {
  std::set<std::string> ids;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

std::size_t threadCount() { return threadIds().size(); }

// The signals a thread blocks, as its status file shows them (SigBlk, a hexadecimal mask).
std::string blockedSignals(const std::string& status) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  }
  return "none read";
}

// Whether the calling thread's signal mask is `expected`.
bool maskIs(const sigset_t& expected) {
  sigset_t now;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (::sigismember(&now, signal) != ::sigismember(&expected, signal)) return false;
  }
  return true;
}

using ziptest::withDuplicateRecord;

// Whether a copy in `folder` is a clone (no thread then).
bool sharesBlocks(const std::string& folder) {
  const std::string from = folder + "/probe-from";
  const std::string to = folder + "/probe-to";
  const int in = ::open(from.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool shares =
      in >= 0 && out >= 0 && ::write(in, "probe", 5) == 5 && ::ioctl(out, FICLONE, in) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  fs::remove(from);
  fs::remove(to);
  return shares;
}

class ArchiveCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xib-archive-copy-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    work = pattern;
    path = work + "/p.zip";
    copy = work + "/copy.zip";
    clones = sharesBlocks(work);
    if (clones) {
      // The copy is made on a file system of another kind (memory), which clones nothing from
      // here, so that the writer thread runs; OnAFileSystemThatClones covers the clone.
      char other[] = "/dev/shm/xib-archive-copy-XXXXXX";
      if (::mkdtemp(other) != nullptr) {
        copies = other;
        copy = copies + "/copy.zip";
        clones = false;
        std::cout << "[   NOTE   ] " << work << " clones copies: the copy is written to " << copies
                  << " instead\n";
      } else {
        std::cout << "[   NOTE   ] " << work << " clones copies, and /dev/shm takes no folder: "
                  << "the tests of the writer thread are skipped\n";
      }
    }
  }
  void TearDown() override {
    if (input >= 0) ::close(input);
    fs::remove_all(work);
    if (!copies.empty()) fs::remove_all(copies);
  }

  // Writes the archive and opens it, as the import does.
  void open(const Members& members) {
    writeArchive(path, members);
    input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, input);
  }

  // One pass taking every member, each into `taken`; `after` runs once each member is written.
  static void takeAll(ArchiveMemberReader& reader, std::map<std::string, std::string>& taken,
                      const std::function<void(const std::string&)>& after = nullptr) {
    std::ostringstream out;
    reader.scan([](const std::string&) -> std::uint64_t { return UINT64_MAX; },
                [&](const std::string&) -> std::ostream& {
                  out.str(std::string());
                  return out;
                },
                [&](const std::string& name) {
                  taken[name] = out.str();
                  if (after) after(name);
                });
  }

  std::string work;
  std::string copies;  // where the copy goes when `work` clones, else empty
  std::string path;
  std::string copy;
  int input = -1;
  bool clones = false;  // whether the copy is a clone (no writer thread)
};

// The archive is overwritten while it is read: its first bytes once the first member is
// parsed, then all of it after the first pass. The second pass parses from the copy what the
// first one parsed, and the copy holds the archive as it was read (every range of it was).
TEST_F(ArchiveCopyTest, TheCopyHoldsWhatWasParsedWhenTheArchiveChanges) {
  const Members members = randomMembers(12, 700u << 10);
  open(members);
  const std::string original = contentsOf(path);
  const std::string garbage(original.size(), 'G');
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_LE(0, writer);
  ArchiveMemberReader reader(input, copy, ArchiveLimits(), path);
  std::map<std::string, std::string> first;
  bool overwritten = false;
  takeAll(reader, first, [&](const std::string&) {
    if (!overwritten) {
      ASSERT_EQ(65536, ::pwrite(writer, garbage.data(), 65536, 0));
    }
    overwritten = true;
  });
  ASSERT_EQ(static_cast<ssize_t>(garbage.size()),
            ::pwrite(writer, garbage.data(), garbage.size(), 0));
  ::close(writer);
  std::map<std::string, std::string> second;
  takeAll(reader, second);
  reader.finishCopy();
  EXPECT_EQ(members.size(), first.size());
  for (const auto& member : members) {
    EXPECT_EQ(member.second, first[member.first]) << member.first;
    EXPECT_EQ(member.second, second[member.first]) << member.first;
  }
  EXPECT_TRUE(contentsOf(copy) == original) << "the copy is the archive as it was read";
}

// The copy's thread runs only while a reader copies (none where the copy is a clone) and is
// gone once the copy is finished or refused, or the reader is destroyed, on each way out.
TEST_F(ArchiveCopyTest, TheWritingThreadEndsOnEveryWayOut) {
  Members members = randomMembers(6, 600u << 10);
  const std::size_t before = threadCount();
  struct Case {
    std::string label;
    Members extra;         // added to the archive
    std::uint64_t budget;  // the read budget, 0 for none
    bool throwing;         // the stream's callback raises
    bool finishing;        // finishCopy follows the pass
    bool endsEarly;        // the thread ends before the reader
    std::string expected;  // the start of the message, empty for none
  };
  const std::vector<Case> cases = {
      {"success", {}, 0, false, true, true, ""},
      {"destroyed unfinished", {}, 0, false, false, false, ""},
      {"hostile member",
       {{"../evil", "x"}},
       0,
       false,
       true,
       true,
       "Archive " + path + " holds a member"},
      {"callback raises", {}, 0, true, true, true, "callback"},
      {"budget exhausted", {}, 1u << 20, false, true, true, "Archive " + path + " needs more than"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    fs::remove(copy);
    if (input >= 0) ::close(input);
    Members all = members;
    all.insert(all.end(), test.extra.begin(), test.extra.end());
    open(all);
    std::string message;
    std::size_t during = 0;
    {
      ArchiveLimits limits;
      limits.readBudget = test.budget;
      ArchiveMemberReader reader(input, copy, limits, path);
      try {
        std::map<std::string, std::string> taken;
        takeAll(reader, taken, [&](const std::string&) {
          during = threadCount();
          if (test.throwing) throw std::runtime_error("callback");
        });
        if (test.finishing) reader.finishCopy();
      } catch (const std::exception& failure) {
        message = failure.what();
      }
      if (test.endsEarly) {
        EXPECT_EQ(before, threadCount()) << "ended with the copy";
      }
    }
    EXPECT_EQ(before, threadCount()) << "nothing outlives the reader";
    EXPECT_EQ(0u, message.rfind(test.expected, 0)) << message;
    if (during != 0) {
      EXPECT_EQ(before + (clones ? 0 : 1), during);
    }
  }
}

// The members whose records the reader cannot tell are read again by libarchive through a
// second source of the reader's own, which reads the copy and hands new ranges to the writer
// as the pass's does. Each source parses from the block it last read until its next read, while
// the other reads on: "again" members end in a block the pass's next members are read after,
// and the checking handle's walk to the next "again" member reads the header that follows from
// that block. Every member is taken whole, and the copy is the archive.
TEST_F(ArchiveCopyTest, TheSecondHandleReadsItsBlocksAsTheyWereRead) {
  const Members data = randomMembers(6, 200u << 10);
  const Members members = {{"again/1.bin", data[0].second},
                           {"pass/1.bin", data[1].second + data[2].second},
                           {"again/2.bin", data[3].second.substr(0, 10000)},
                           {"pass/2.bin", data[4].second},
                           {"again/3.bin", data[5].second}};
  writeArchive(path, members);
  std::string bytes = contentsOf(path);
  for (const auto& member : members) {
    if (member.first.rfind("again/", 0) == 0) bytes = withDuplicateRecord(bytes, member.first);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, input);
  ArchiveMemberReader reader(input, copy, ArchiveLimits(), path);
  std::map<std::string, std::string> taken;
  takeAll(reader, taken);
  reader.finishCopy();
  EXPECT_EQ(3u, reader.TEST_rereadMembers());
  EXPECT_EQ(members.size(), taken.size());
  for (const auto& member : members) {
    EXPECT_TRUE(member.second == taken[member.first]) << member.first;
  }
  EXPECT_TRUE(contentsOf(copy) == bytes) << "the copy is the archive";
}

// A range read again is taken from the writer's blocks while they wait to be written, piece by
// piece across them, and from the copy for what is written. Here the second handle reads the
// local header of a member the reader cannot tell where it crosses from the pass's first block
// to its second: at the header's start, in its fixed fields, its name or its extra field. The
// archive is three blocks (its end, read first, and the two the pass reads), too few to wake
// the writer before the copy is finished: every byte read again comes from its blocks. The
// member is taken whole, and the copy is the archive.
TEST_F(ArchiveCopyTest, AHeaderAcrossTwoBlocksIsReadAgainThroughTheSecondHandle) {
  const std::int64_t kBlock = 128 << 10;
  const Members data = randomMembers(3, 100u << 10);
  const std::string name = "again/1.bin";
  // The local header of `name` when the member before it holds `size` bytes (stored).
  auto layout = [&](std::size_t size, std::string& bytes) {
    writeArchive(path,
                 {{"pass/0.bin", std::string(size, 'p')},
                  {name, data[0].second.substr(0, 40000)},
                  {"pass/2.bin", data[1].second.substr(0, 1000)}},
                 "zip:compression=store");
    bytes = contentsOf(path);
    return static_cast<std::int64_t>(ziptest::u32(bytes, ziptest::centralRecord(bytes, name) + 42));
  };
  std::string bytes;
  const std::int64_t fixed = 30;
  const std::int64_t named = fixed + static_cast<std::int64_t>(name.size());
  const std::int64_t firstAt = layout(1000, bytes);
  const std::int64_t extra = ziptest::u16(bytes, static_cast<std::size_t>(firstAt) + 28);
  struct Case {
    std::string label;
    std::int64_t into;  // where the second block starts, from the header's start
  };
  std::vector<Case> cases = {{"at the header's start", 0},
                             {"in the signature", 2},
                             {"in the fixed fields", 17},
                             {"in the name", fixed + 4},
                             {"right after the header", named + extra}};
  if (extra > 1) cases.push_back({"in the extra field", named + extra / 2});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    const std::int64_t target = kBlock - test.into;
    std::size_t size = 1000;
    std::int64_t at = firstAt;
    for (int round = 0; round < 3 && at != target; ++round) {
      size = static_cast<std::size_t>(static_cast<std::int64_t>(size) + target - at);
      at = layout(size, bytes);
    }
    ASSERT_EQ(target, at) << "the header moves with the member before it";
    bytes = withDuplicateRecord(bytes, name);
    ASSERT_LT(static_cast<std::int64_t>(bytes.size()), 3 * kBlock);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (input >= 0) ::close(input);
    input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, input);
    fs::remove(copy);
    ArchiveMemberReader reader(input, copy, ArchiveLimits(), path);
    std::map<std::string, std::string> taken;
    takeAll(reader, taken);
    reader.finishCopy();
    EXPECT_EQ(1u, reader.TEST_rereadMembers());
    EXPECT_EQ(3u, taken.size());
    EXPECT_TRUE(data[0].second.substr(0, 40000) == taken[name]);
    EXPECT_TRUE(data[1].second.substr(0, 1000) == taken["pass/2.bin"]);
    EXPECT_EQ(size, taken["pass/0.bin"].size());
    EXPECT_TRUE(contentsOf(copy) == bytes) << "the copy is the archive";
  }
}

// What `body` says, run in a forked child of its own (whose limits and mounts stay its own);
// "no child" when none could start.
std::string saidByChild(const std::function<std::string()>& body) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "no child";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    const std::string said = body();
    (void)!::write(pipe[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  ::close(pipe[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "no child";
  return said;
}

// Runs a program (no shell) and waits for it; whether it exited 0.
bool runs(std::vector<std::string> arguments) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Mounts a small btrfs, a file system that clones copies, on `folder` from an image in `work`,
// in a mount namespace of the calling process's own; the reason when it cannot.
std::string mountCloningFileSystem(const std::string& work, const std::string& folder) {
  if (::geteuid() != 0) return "a loop device needs root";
  if (!runs({"mkfs.btrfs", "--version"})) return "no mkfs.btrfs (btrfs-progs)";
  const std::string image = work + "/cloning.img";
  fs::create_directory(folder);
  std::error_code error;
  { std::ofstream(image).flush(); }
  fs::resize_file(image, 128u << 20, error);
  if (error) return "no room for the image";
  if (!runs({"mkfs.btrfs", "-q", image})) return "mkfs.btrfs failed";
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::strerror(errno);
  }
  if (!runs({"mount", "-o", "loop", image, folder})) return "no loop device to mount it";
  return std::string();
}

// Where the file system clones, the copy is made whole when the reader opens the archive, a
// snapshot: no writer thread, and every pass and the copy hold the archive as it was then,
// whatever is written to it afterwards. Run where the work folder clones, else on a btrfs made
// for it (in a process of its own, whose mount namespace holds it); skipped, with the reason in
// the output, where neither can be.
TEST_F(ArchiveCopyTest, OnAFileSystemThatClonesTheCopyIsASnapshot) {
  const Members members = randomMembers(6, 300u << 10);
  const std::string outcome = saidByChild([&] {
    std::string folder = work;
    std::string said;
    if (!sharesBlocks(work)) {
      folder = work + "/cloning";
      const std::string why = mountCloningFileSystem(work, folder);
      if (!why.empty()) said = "skip " + why;
      if (said.empty() && !sharesBlocks(folder)) said = "skip the btrfs made here clones nothing";
    }
    if (said.empty()) {
      const std::string archive = folder + "/p.zip";
      const std::string snapshot = folder + "/copy.zip";
      writeArchive(archive, members);
      const std::string original = contentsOf(archive);
      const int from = ::open(archive.c_str(), O_RDWR | O_CLOEXEC);
      const std::size_t before = threadCount();
      std::size_t most = before;
      std::map<std::string, std::string> first;
      std::map<std::string, std::string> second;
      try {
        ArchiveMemberReader reader(from, snapshot, ArchiveLimits(), archive);
        const std::string garbage(original.size(), 'G');
        if (::pwrite(from, garbage.data(), garbage.size(), 0) !=
            static_cast<ssize_t>(garbage.size())) {
          said = "the archive was not overwritten";
        }
        takeAll(reader, first, [&](const std::string&) { most = std::max(most, threadCount()); });
        takeAll(reader, second);
        reader.finishCopy();
      } catch (const std::exception& failure) {
        said = failure.what();
      }
      if (said.empty() && most != before) said = "a thread ran beside the reader";
      for (const auto& member : members) {
        if (said.empty() &&
            (first[member.first] != member.second || second[member.first] != member.second)) {
          said = member.first + " is not what the archive held when it was opened";
        }
      }
      if (said.empty() && contentsOf(snapshot) != original) said = "the copy is not the archive";
      if (said.empty()) said = "ok";
    }
    return said;
  });
  if (outcome.rfind("skip ", 0) == 0) {
    std::cout << "[  SKIPPED ] no file system that clones copies here: " << outcome.substr(5)
              << "\n";
    GTEST_SKIP() << outcome.substr(5);
  }
  EXPECT_EQ("ok", outcome);
}

// The writer thread blocks every signal a thread can block, so that a signal for the process (a
// time limit's timer, an interrupt) is handled by one of the caller's threads; the caller's own
// mask is what it was, while the thread runs and after.
TEST_F(ArchiveCopyTest, TheWritingThreadBlocksEverySignal) {
  if (clones) GTEST_SKIP() << "the copy is a clone here, and /dev/shm takes no folder: no thread";
  sigset_t caller;
  sigset_t all;
  sigset_t before;
  ::sigemptyset(&caller);
  ::sigaddset(&caller, SIGUSR2);
  ::sigfillset(&all);
  // What a full mask gives a thread here (some signals cannot be blocked), read as the writer's is.
  ASSERT_EQ(0, ::pthread_sigmask(SIG_SETMASK, &all, &before));
  const std::string everything = blockedSignals("/proc/thread-self/status");
  ASSERT_EQ(0, ::pthread_sigmask(SIG_SETMASK, &caller, nullptr));
  open(randomMembers(4, 600u << 10));
  const std::set<std::string> earlier = threadIds();
  std::vector<std::string> masks;
  bool callerKept = true;
  {
    ArchiveMemberReader reader(input, copy, ArchiveLimits(), path);
    std::map<std::string, std::string> taken;
    takeAll(reader, taken, [&](const std::string&) {
      callerKept = callerKept && maskIs(caller);
      for (const std::string& id : threadIds()) {
        if (earlier.count(id) == 0)
          masks.push_back(blockedSignals("/proc/self/task/" + id + "/status"));
      }
    });
    callerKept = callerKept && maskIs(caller);
    reader.finishCopy();
  }
  callerKept = callerKept && maskIs(caller);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_TRUE(callerKept) << "the caller's mask is its own throughout";
  EXPECT_NE(blockedSignals("/proc/thread-self/status"), everything);
  ASSERT_EQ(4u, masks.size()) << "one new thread while each member is written";
  for (const std::string& mask : masks) EXPECT_EQ(everything, mask);
}

// Mounts a file system of `bytes` on `folder` in a mount namespace of the calling process's own
// (in a user namespace of its own when it is not root); the reason when it cannot.
std::string mountSmallFileSystem(const std::string& folder, std::uint64_t bytes) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
  };
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::strerror(errno);
    if (!write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "no identity map";
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::strerror(errno);
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::strerror(errno);
  }
  return std::string();
}

// A write of the copy that fails fails the copy with its message, and the thread is gone, in a
// process of its own whose bounds hold nothing else: past the file size limit (SIGXFSZ
// ignored), which the archive's end, read and written first, is past, with every member taken
// or none; and on a file system one page short of the copy, where only the last block written
// fails.
TEST_F(ArchiveCopyTest, AFailedWriteFailsTheCopyAndEndsTheThread) {
  if (clones) GTEST_SKIP() << "the copy is a clone here, and /dev/shm takes no folder";
  struct Case {
    std::string label;
    Members members;
    rlim_t limit;  // the file size limit, 0: the archive's size less one byte
    bool taking;   // the pass takes every member, else none
    bool full;     // the copy goes to a file system a page short of it
  };
  const std::vector<Case> cases = {
      {"file size limit, early", randomMembers(8, 512u << 10), 256u << 10, true, false},
      {"file size limit, at the end", randomMembers(8, 512u << 10), 0, true, false},
      {"file size limit, nothing taken", randomMembers(1, 300u << 10), 0, false, false},
      {"file system full at the last block", randomMembers(8, 512u << 10), 0, true, true}};
  const std::string small = work + "/small";
  fs::create_directory(small);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    if (input >= 0) ::close(input);
    open(test.members);
    const auto size = static_cast<std::uint64_t>(fs::file_size(path));
    const std::string target = test.full ? small + "/copy.zip" : copy;
    fs::remove(copy);
    const std::string outcome = saidByChild([&] {
      std::string said;
      if (test.full) {
        const std::string why = mountSmallFileSystem(small, (size + 4095) / 4096 * 4096 - 4096);
        if (!why.empty()) said = "skip " + why;
      } else {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = test.limit != 0 ? test.limit : static_cast<rlim_t>(size - 1);
        const struct rlimit fsize = {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) said = "skip no file size limit";
      }
      if (said.empty()) {
        const std::size_t before = threadCount();
        try {
          ArchiveMemberReader reader(input, target, ArchiveLimits(), path);
          std::map<std::string, std::string> taken;
          if (test.taking) {
            takeAll(reader, taken);
          } else {
            std::ostringstream out;
            reader.scan([](const std::string&) -> std::uint64_t { return 0; },
                        [&](const std::string&) -> std::ostream& { return out; });
          }
          reader.finishCopy();
          said = "copied";
        } catch (const Xib::Util::Exception& failure) {
          said = failure.what();
        }
        said += " threads " + std::to_string(threadCount() - before);
      }
      return said;
    });
    if (outcome.rfind("skip ", 0) == 0) {
      std::cout << "[  SKIPPED ] " << test.label << ": " << outcome.substr(5) << "\n";
      continue;
    }
    const std::string failed = "Failed to copy archive " + path + " to " + target + ".";
    EXPECT_EQ(0u, outcome.rfind(failed, 0)) << outcome;
    EXPECT_NE(std::string::npos, outcome.find(" threads 0")) << outcome;
  }
}

}  // namespace
