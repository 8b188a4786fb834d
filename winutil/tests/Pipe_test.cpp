/*
 * Tests local pipes that carry Windows pipe names but are sockets in a private folder. Private
 * pairs show how reads, writes and the end of a stream behave; overlapped ends add a request that
 * is begun first and completed later, with a time-out, a stop event or a cancel. Named servers and
 * clients then cover messages, permissions, instance limits and connection retries. The fixture
 * gives the pipes their folder and the registry value that holds the retry count. Sockets made
 * directly with system calls stand in for foreign servers.
 */
#include "winutil/Pipe.h"

#include "korvel/registry/Registry.h"
#include "korvel/testing/PanelEnvironment.h"
#include "winutil/ErrorCodes.h"
#include "winutil/ExecuteContext.h"
#include "winutil/SyncObjects.h"
#include "winutil/ThreadCancelation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace winutil {
namespace {

namespace fs = std::filesystem;
namespace kr = korvel::registry;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long msSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A private pipe directory and registry tree per test.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("winutil-pipe");
    dir_ = panel_->dir();
  }
  void TearDown() override { panel_.reset(); }
  // A listening socket of the given type at the pipe's path, made without the library.
  int rawListener(const std::string& name, int type, int backlog) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = (dir_ / "pipes" / name).string();
    // The structure was zeroed and the last byte is never written, so the path stays terminated
    // even if it is cut.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The caller owns the returned descriptor. Closing it leaves the socket file behind, which is
    // how the tests obtain a stale pipe.
    EXPECT_EQ(::listen(fd, backlog), 0);
    return fd;
  }
  void setTryCount(const kr::RawValue& value) { panel_->setRaw("PipeConnectTryCount", value); }
  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
};

// 0 means that nothing was raised. An exception that carries code 0 is turned into 0xFFFFFFFF, so
// that it cannot be mistaken for success.
std::uint32_t codeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const vexception& e) {
    return e.code() == 0 ? 0xFFFFFFFFu : e.code();
  }
  return 0;
}

TEST_F(PipeTest, PipePaths) {
  std::string path;
  EXPECT_EQ(Con::pipePath("\\\\.\\pipe\\zem", path), 0u);
  EXPECT_EQ(path, (dir_ / "pipes" / "zem").string());
  // The "\\.\pipe\" prefix is optional.
  EXPECT_EQ(Con::pipePath("zem", path), 0u);
  const struct {
    const char* name;
    std::uint32_t code;
  } bad[] = {
      {"\\\\.\\pipe\\", win32::ERROR_FILE_NOT_FOUND},
      {"", win32::ERROR_FILE_NOT_FOUND},
      {"\\\\.\\pipe\\..", win32::ERROR_INVALID_NAME},
      {"\\\\.\\pipe\\../../etc/passwd", win32::ERROR_INVALID_NAME},
      {"\\\\.\\pipe\\a\\b", win32::ERROR_INVALID_NAME},
  };
  // A pipe name has to be a single path component: separators and ".." would lead out of the pipe
  // folder. An empty name counts as not found, not as invalid.
  for (const auto& b : bad) EXPECT_EQ(Con::pipePath(b.name, path), b.code) << b.name;
  // The 200 characters alone exceed the 108 bytes that sun_path holds on Linux, so such a path
  // could not be bound.
  EXPECT_EQ(Con::pipePath(std::string(200, 'x'), path), win32::ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PipeTest, PrivatePairMovesBytesAndFinishes) {
  for (const bool overlapped : {false, true}) {
    std::unique_ptr<Con::Pipe> server;
    std::unique_ptr<Con::Pipe> client;
    // The third argument makes both ends inheritable, the fourth selects the overlapped kind; both
    // kinds must behave alike here.
    Con::createPipePair(server, client, true, overlapped);
    for (Con::Pipe* end : {server.get(), client.get()}) {
      EXPECT_EQ(fcntl(end->handle(), F_GETFD) & FD_CLOEXEC, 0) << "inheritable when asked";
    }
    EXPECT_EQ(client->write("abc", 3, true), 3u);
    char buffer[8] = {};
    // Exact read of 4 that receives 3: an error; the same without exact returns 3.
    try {
      server->read(buffer, 4, true);
      ADD_FAILURE() << "short exact read";
    } catch (const vexception& e) {
      EXPECT_EQ(e.text(), "Completed only 3 of 4 bytes");
    }
    EXPECT_EQ(client->write("xyz", 3, true), 3u);
    // The failed exact read has used up "abc", so this one starts with "xyz". Bytes received
    // before the error are not offered again.
    EXPECT_EQ(server->read(buffer, 4, false), 3u);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    client->close();
    EXPECT_TRUE(client->finished());
    EXPECT_EQ(client->handle(), Con::INVALID_HANDLE_VALUE);
    // The end of the stream is a result of 0 without an exact read, and it marks the pipe as
    // finished. After that even an exact read returns 0 instead of raising.
    EXPECT_EQ(server->read(buffer, 4, false), 0u) << "writer gone";
    EXPECT_TRUE(server->finished());
    EXPECT_EQ(server->read(buffer, 4, true), 0u) << "a finished pipe moves nothing";
    std::unique_ptr<Con::Pipe> s2;
    std::unique_ptr<Con::Pipe> c2;
    Con::createPipePair(s2, c2, false, overlapped);
    EXPECT_NE(fcntl(s2->handle(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST_F(PipeTest, OverlappedRequestsOneAtATime) {
  std::unique_ptr<Con::Pipe> server;
  std::unique_ptr<Con::Pipe> client;
  Con::createPipePair(server, client, false, true);
  // The cast to a reference throws if the pair was not made of overlapped ends.
  auto& reader = dynamic_cast<Con::OverlappedPipe&>(*server);
  char buffer[4];
  // With no data waiting, beginRead returns 0 and leaves the request pending. The buffer must stay
  // valid until complete() has ended it.
  EXPECT_EQ(reader.beginRead(buffer, 4, true), 0u);
  EXPECT_FALSE(reader.idle()) << "pending";
  try {
    reader.beginRead(buffer, 4, true);
    ADD_FAILURE();
  } catch (const vexception& e) {
    EXPECT_EQ(e.text(), "Previous request has not completed!");
  }
  // A time-out cancels the request and leaves the pipe idle.
  auto start = Clock::now();
  // The arguments are a stop event, a time limit in milliseconds and the exact flag. A time-out
  // returns 0 even though an exact count was asked for.
  EXPECT_EQ(reader.complete(nullptr, 50, true), 0u);
  // The lower bound is 40 and not 50 to leave room for timer rounding.
  EXPECT_GE(msSince(start), 40);
  EXPECT_TRUE(reader.idle());
  try {
    reader.complete(nullptr, 0, true);
    ADD_FAILURE();
  } catch (const vexception& e) {
    EXPECT_EQ(e.text(), "Previous request has completed!");
  }
  // A stop event ends the wait too.
  VEvent stop(true, false, nullptr);
  EXPECT_EQ(reader.beginRead(buffer, 4, true), 0u);
  std::thread setter([&] {
    // The pause lets the main thread enter its wait first, so the event ends a wait in progress.
    std::this_thread::sleep_for(20ms);
    stop.set();
  });
  start = Clock::now();
  EXPECT_EQ(reader.complete(&stop, INFINITE, true), 0u);
  setter.join();
  EXPECT_LT(msSince(start), 5000);
  EXPECT_TRUE(reader.idle());
  // Data written later completes a pending read.
  EXPECT_EQ(reader.beginRead(buffer, 4, true), 0u);
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    client->write("1234", 4, true);
  });
  EXPECT_EQ(reader.complete(nullptr, INFINITE, true), 4u);
  writer.join();
  EXPECT_EQ(std::string(buffer, 4), "1234");
  // The writer closing while a read is pending: an exact read reports 0 of 4.
  EXPECT_EQ(reader.beginRead(buffer, 4, true), 0u);
  client->close();
  try {
    // A closed writer differs from a time-out or a stop: the missing bytes can never come, so the
    // exact read raises.
    reader.complete(nullptr, 1000, true);
    ADD_FAILURE();
  } catch (const vexception& e) {
    EXPECT_EQ(e.text(), "Completed only 0 of 4 bytes");
  }
  EXPECT_TRUE(reader.finished());
}

TEST_F(PipeTest, CancelEndsAPendingTransfer) {
  auto* context = ExecuteContext::get()->cancelationContext();
  // The registry is switched on before the worker starts, so that cancelThread can find the worker
  // by its thread id.
  context->enableRegistry(true);
  std::unique_ptr<Con::Pipe> server;
  std::unique_ptr<Con::Pipe> client;
  Con::createPipePair(server, client, false, true);
  auto& reader = dynamic_cast<Con::OverlappedPipe&>(*server);
  std::atomic<pid_t> tid{0};
  std::promise<std::string> outcome;
  std::thread worker([&] {
    tid = static_cast<pid_t>(gettid());
    try {
      char buffer[4];
      reader.read(buffer, 4, true);
      outcome.set_value("returned");
    } catch (const ThreadCancelation::Canceled& e) {
      outcome.set_value(e.message());
    }
  });
  auto future = outcome.get_future();
  for (int i = 0; i < 2500; ++i) {
    // The request is repeated every 2 ms, because a single one might arrive before the worker has
    // reached its read. A tid of 0 means the worker has not published its id yet. The 2500 rounds
    // end the attempts after roughly 5 seconds.
    if (tid != 0) context->cancelThread(tid);
    if (future.wait_for(2ms) == std::future_status::ready) break;
  }
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  worker.join();
  context->enableRegistry(false);
  EXPECT_NE(future.get().find("Con::OverlappedPipe::complete"), std::string::npos);
  // The worker's buffer went away with its stack, so the canceled request must not remain pending.
  // The transfer below proves that the pipe still works.
  EXPECT_TRUE(reader.idle()) << "the next transfer can start";
  EXPECT_EQ(client->write("abcd", 4, true), 4u);
  char buffer[4];
  EXPECT_EQ(reader.read(buffer, 4, true), 4u);
}

TEST_F(PipeTest, DuplicateIsIndependent) {
  std::unique_ptr<Con::Pipe> server;
  std::unique_ptr<Con::Pipe> client;
  Con::createPipePair(server, client, false, true);
  std::unique_ptr<Con::Pipe> copy = client->duplicate();
  // The copy keeps the overlapped kind of the original.
  EXPECT_NE(dynamic_cast<Con::OverlappedPipe*>(copy.get()), nullptr);
  EXPECT_NE(copy->handle(), client->handle());
  copy->close();
  EXPECT_FALSE(client->finished());
  EXPECT_EQ(client->write("ok", 2, true), 2u);
  char buffer[2];
  EXPECT_EQ(server->read(buffer, 2, true), 2u);
  Con::Pipe none;
  // An end without a handle can be duplicated as well; the result is just as empty.
  EXPECT_EQ(none.duplicate()->handle(), Con::INVALID_HANDLE_VALUE);
}

TEST_F(PipeTest, MessagePipeKeepsMessagesAndRefusesShortReads) {
  Con::ServerOverlappedPipe server("\\\\.\\pipe\\msg", Con::PIPE_ACCESS_DUPLEX,
                                   Con::PIPE_TYPE_MESSAGE | Con::PIPE_READMODE_MESSAGE, 1, 0, 0, 0,
                                   nullptr);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "pipes" / "msg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner only by default";
  // The client comes first; connect() then returns at once.
  Con::ClientOverlappedPipe client("\\\\.\\pipe\\msg", Con::GENERIC_READ | Con::GENERIC_WRITE,
                                   Con::PIPE_READMODE_MESSAGE, 1);
  server.connect();
  uid_t uid;
  gid_t gid;
  pid_t pid;
  // Both ends live in this process, so the peer's ids must be its own.
  ASSERT_TRUE(client.peerCredentials(uid, gid, pid));
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(uid, geteuid());
  EXPECT_EQ(client.write("ab", 2, true), 2u);
  EXPECT_EQ(client.write("cdef", 4, true), 4u);
  char buffer[8];
  // Six bytes are waiting and the buffer has room for 8, yet only "ab" comes back: message
  // boundaries are kept.
  EXPECT_EQ(server.read(buffer, 8, false), 2u) << "one message per read";
  try {
    // The waiting message "cdef" has 4 bytes, and a read of 2 reports the excess instead of
    // cutting it silently.
    server.read(buffer, 2, true);
    ADD_FAILURE() << "a message longer than the read";
  } catch (const vexception& e) {
    EXPECT_EQ(e.code(), win32::ERROR_MORE_DATA);
  }
  // Disconnecting ends the client's connection but does not give up the server's instance, so the
  // second server below is still refused.
  server.disconnect();
  EXPECT_EQ(client.read(buffer, 4, false), 0u);
  EXPECT_TRUE(client.finished());
  // A second server of the same name while one instance is allowed: busy.
  EXPECT_EQ(codeOf([] {
              Con::ServerPipe second("\\\\.\\pipe\\msg", Con::PIPE_ACCESS_DUPLEX,
                                     Con::PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr);
            }),
            win32::ERROR_PIPE_BUSY);
}

TEST_F(PipeTest, ServerSocketGoesWithTheLastInstance) {
  {
    Con::ServerPipe a("\\\\.\\pipe\\two", Con::PIPE_ACCESS_DUPLEX, Con::PIPE_TYPE_MESSAGE, 2, 0, 0,
                      0, nullptr);
    Con::ServerPipe b("\\\\.\\pipe\\two", Con::PIPE_ACCESS_DUPLEX, Con::PIPE_TYPE_MESSAGE, 2, 0, 0,
                      0, nullptr);
    // The socket file belongs to both instances, so closing one must leave it for the other.
    a.close();
    EXPECT_TRUE(fs::exists(dir_ / "pipes" / "two"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "pipes" / "two"));
  // A live socket of another server is never taken over.
  const int other = rawListener("taken", SOCK_SEQPACKET, 4);
  EXPECT_EQ(codeOf([] {
              Con::ServerPipe s("\\\\.\\pipe\\taken", Con::PIPE_ACCESS_DUPLEX,
                                Con::PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr);
            }),
            win32::ERROR_ACCESS_DENIED);
  ::close(other);
  // Its stale socket, once nobody listens, may be replaced.
  Con::ServerPipe s("\\\\.\\pipe\\taken", Con::PIPE_ACCESS_DUPLEX, Con::PIPE_TYPE_MESSAGE, 1, 0, 0,
                    0, nullptr);
}

TEST_F(PipeTest, OpeningMissingRefusedBusyAndByteTypePipes) {
  // Tries to open a pipe and returns its error code, or 0 on success; an opened end is closed
  // again at once.
  const auto open = [](const std::string& name, std::uint32_t readMode, std::uint32_t tries) {
    return codeOf([&] {
      Con::ClientOverlappedPipe p("\\\\.\\pipe\\" + name, Con::GENERIC_READ | Con::GENERIC_WRITE,
                                  readMode, tries);
    });
  };
  auto start = Clock::now();
  // A missing pipe is reported at the first attempt, since the pauses are meant for a server that
  // exists but is busy.
  EXPECT_EQ(open("missing", Con::PIPE_READMODE_MESSAGE, 200), win32::ERROR_FILE_NOT_FOUND);
  EXPECT_LT(msSince(start), 5000) << "no retries (199 pauses of 50 ms) for a missing pipe";
  // A socket nobody listens on any more.
  ::close(rawListener("dead", SOCK_SEQPACKET, 1));
  EXPECT_EQ(open("dead", Con::PIPE_READMODE_MESSAGE, 10), win32::ERROR_FILE_NOT_FOUND);

  // A full backlog: exactly `tries` attempts, then 231 (overlapped) or no code (blocking).
  const int busy = rawListener("busy", SOCK_SEQPACKET, 0);
  // The connections are kept here because nobody accepts them: as long as they stay open, the
  // backlog stays full.
  std::vector<std::unique_ptr<Con::ClientOverlappedPipe>> fill;
  // Fills the queue until a connection is refused, with 8 as an upper limit, so the test does not
  // rely on how many the system admits for a backlog of 0.
  for (int i = 0; i < 8; ++i) {
    try {
      fill.push_back(std::make_unique<Con::ClientOverlappedPipe>(
          "\\\\.\\pipe\\busy", Con::GENERIC_READ, Con::PIPE_READMODE_MESSAGE, 1));
    } catch (const vexception&) {
      break;
    }
  }
  start = Clock::now();
  EXPECT_EQ(open("busy", Con::PIPE_READMODE_MESSAGE, 3), win32::ERROR_PIPE_BUSY);
  const long took = msSince(start);
  // Two pauses make 100 ms; the bound of 90 allows for timer rounding.
  EXPECT_GE(took, 90) << "two 50 ms pauses between three attempts";
  EXPECT_LT(took, 10000) << "no more attempts than asked";
  try {
    Con::ClientPipe p("\\\\.\\pipe\\busy", Con::GENERIC_READ, Con::PIPE_READMODE_MESSAGE, 1);
    ADD_FAILURE();
  } catch (const vosexception&) {
    ADD_FAILURE() << "the blocking end raises a plain vexception";
  } catch (const vexception& e) {
    EXPECT_EQ(e.text(), "Unable to connect to pipe \\\\.\\pipe\\busy");
  }
  EXPECT_EQ(open("busy", Con::PIPE_READMODE_MESSAGE, 0), win32::ERROR_PIPE_BUSY)
      << "no attempt at all";
  ::close(busy);

  // A byte-type pipe: a message reader cannot use it; a byte reader can.
  const int stream = rawListener("bytes", SOCK_STREAM, 4);
  // The connection itself succeeds; the error arises when the message mode is set on a stream
  // socket.
  try {
    Con::ClientOverlappedPipe p("\\\\.\\pipe\\bytes", Con::GENERIC_READ, Con::PIPE_READMODE_MESSAGE,
                                1);
    ADD_FAILURE();
  } catch (const vexception& e) {
    EXPECT_EQ(e.code(), win32::ERROR_INVALID_PARAMETER);
    EXPECT_NE(e.text().find("at Unable to set mode of pipe \\\\.\\pipe\\bytes"), std::string::npos)
        << e.text();
  }
  Con::ClientPipe byteReader("\\\\.\\pipe\\bytes", Con::GENERIC_READ, Con::PIPE_READMODE_BYTE, 1);
  EXPECT_TRUE(byteReader.isValid());
  ::close(stream);
}

TEST_F(PipeTest, TryCountComesFromTheRegistry) {
  // The count is cached process-wide and read on the 1st, 17th, ... call: each step below
  // makes 16 calls so that the next one reads the registry again.
  const auto step = [](std::uint32_t fallback) {
    // The search below stops right on a reading call, so the 16th call made here is the next one
    // to read. Its result, kept in last, already reflects the new value.
    std::uint32_t last = 0;
    for (int i = 0; i < 16; ++i) last = Con::pipeConnectTryCount(fallback);
    return last;
  };
  // Align on a reading call whatever earlier tests did.
  std::uint32_t first = Con::pipeConnectTryCount(10);
  (void)first;
  kr::RawValue three;
  three.type = kr::REG_DWORD;
  // A REG_DWORD is stored with its lowest byte first, so these bytes mean 3.
  three.data = {3, 0, 0, 0};
  setTryCount(three);
  // Find the next reading call: at most 16 calls away.
  bool seen = false;
  // The loop must stop at the first 3, because that fixes the position in the cycle of 16 on which
  // the steps rely.
  for (int i = 0; i < 16 && !seen; ++i) seen = Con::pipeConnectTryCount(10) == 3;
  ASSERT_TRUE(seen);
  kr::RawValue zero;
  zero.type = kr::REG_DWORD;
  zero.data = {0, 0, 0, 0};
  setTryCount(zero);
  EXPECT_EQ(step(10), 10u) << "0 means the caller's count";
  kr::RawValue text;
  text.type = kr::REG_SZ;
  text.data = {'5', 0};
  setTryCount(text);
  // A text value is not converted, even if it looks like a number; the caller's 7 is used.
  EXPECT_EQ(step(7), 7u);
  setTryCount(three);
  // The registry holds a valid 3 again, but the fallback is still returned. This state lasts for
  // the process, so these checks have to come last.
  EXPECT_EQ(step(7), 7u) << "a value of the wrong type stops further reading";
}

}  // namespace
}  // namespace winutil
