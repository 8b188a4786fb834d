// What the names others hold cost a client's make and drop, and another process's lock and
// unlock meanwhile. A holder process keeps N names locked (0, 10,000, 100,000); this process
// makes and drops clients one after another (each drop gives back all of its token), while a
// prober process locks and unlocks a name of its own again and again. Printed: the p50 and p99
// of both, and their ratios to the figures with no names held (the target: a p99 ratio of at
// most 2 at 100,000 names).
//
// With a second argument "aimed" it measures instead the lock and unlock of one chosen name
// while the holder keeps 100,000 names built to land on that name's stripe and just before its
// slot under the store's former unkeyed hash (FNV-1a, as it was): with the keyed hash they
// spread, and the chosen name's p50 and p99 stay within 2 of its figures with no names held.
//
// Run from ctest (--benchmark_min_time=...) it holds 2,000 names only, so that it ends in
// seconds.
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerConfig.h"

#include <boost/filesystem.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace latchd;

namespace {

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;
using Requests = LockManagerClientInterface::Requests;

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

Figures figuresOf(std::vector<double> us) {
  if (us.empty()) return {};
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) {
    return us[std::min(us.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(us.size())))];
  };
  return {at(0.5), at(0.99)};
}

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The former unkeyed hashes: the stripe of a name (FNV-1a folded, 256 stripes) and its hash in
// the stripe's map (FNV-1a mixed).
uint64_t fnv(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}
uint32_t oldStripe(const std::string& name) {
  const uint64_t hash = fnv(name);
  return static_cast<uint32_t>((hash ^ (hash >> 32)) % 256);
}
uint64_t oldSlotHash(const std::string& name) {
  uint64_t hash = fnv(name);
  hash ^= hash >> 31;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 29);
}

const char kProbeName[] = "probe/the-chosen-name";

// Names for the holder: plain ones, or ones aimed at the chosen name's stripe and at the slots
// just before its own in a map of that stripe grown to hold them all.
std::vector<std::string> namesToHold(std::size_t count, bool aimed) {
  std::vector<std::string> names;
  names.reserve(count);
  if (!aimed) {
    for (std::size_t i = 0; i < count; ++i) names.push_back("held/" + std::to_string(i));
    return names;
  }
  std::size_t capacity = 16;
  while (capacity < (count + 1) * 2) capacity *= 2;
  const uint64_t mask = capacity - 1;
  const uint32_t stripe = oldStripe(kProbeName);
  const uint64_t target = oldSlotHash(kProbeName) & mask;
  for (uint64_t i = 0; names.size() < count; ++i) {
    std::string name = "aim/" + std::to_string(i);
    if (oldStripe(name) != stripe) continue;
    if (((target - (oldSlotHash(name) & mask)) & mask) > count) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// A child that runs `body` with the write end of a pipe, the read end of another (its stop).
struct Child {
  pid_t pid = -1;
  int out = -1;   // what the child writes
  int stop = -1;  // closed by the parent to stop it
};

template <class Body>
Child startChild(Body body) {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    try {
      body(up[1], down[0]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      status = 1;
    }
    ::_exit(status);
  }
  ::close(up[1]);
  ::close(down[0]);
  return {pid, up[0], down[1]};
}

void writeAll(int fd, const void* data, std::size_t size) {
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::exit(3);
}
bool readAll(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
bool stopped(int stop) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(stop, &set);
  timeval none{0, 0};
  return ::select(stop + 1, &set, nullptr, nullptr, &none) > 0;
}

// The holder: locks `names` in queries of a thousand, says so, and holds them until stopped.
Child startHolder(const std::vector<std::string>& names) {
  return startChild([&names](int out, int stop) {
    auto client = createLockManagerClient();
    std::vector<std::shared_ptr<LockQueryInterface>> queries;
    for (std::size_t from = 0; from < names.size(); from += 1000) {
      Requests requests;
      for (std::size_t i = from; i < std::min(names.size(), from + 1000); ++i)
        requests.emplace(names[i], EXCLUSIVE);
      queries.push_back(client->getLockQuery(requests, 0));
      if (queries.back()->lock("") != LOCKED) throw std::runtime_error("the holder cannot lock");
    }
    const char ready = 'r';
    writeAll(out, &ready, 1);
    char byte;
    (void)::read(stop, &byte, 1);
  });
}

// The prober: locks and unlocks the chosen name until stopped, then sends its figures.
Child startProber() {
  return startChild([](int out, int stop) {
    auto client = createLockManagerClient();
    std::vector<double> us;
    const char ready = 'r';
    writeAll(out, &ready, 1);
    while (!stopped(stop)) {
      for (int i = 0; i < 64; ++i) {
        // A query of its own each time, as each request of a web application makes: the name
        // is looked up in its stripe every time.
        const auto start = Clock::now();
        auto query = client->getLockQuery(Requests{{kProbeName, EXCLUSIVE}}, 0);
        if (query->lock("") != LOCKED || query->unlock() != UNLOCKED)
          throw std::runtime_error("the prober cannot lock");
        us.push_back(microsSince(start));
      }
    }
    const Figures figures = figuresOf(us);
    writeAll(out, &figures, sizeof figures);
  });
}

struct Round {
  Figures clients;
  Figures probe;
};

// One round: `count` names held by the holder; clients made and dropped here meanwhile (none
// when `makeClients` is false: the probe alone, for a fixed time).
Round measure(std::size_t count, bool aimed, bool makeClients, int clients) {
  const std::vector<std::string> names = namesToHold(count, aimed);
  Child holder = startHolder(names);
  char byte;
  if (!readAll(holder.out, &byte, 1)) std::exit(4);
  Child prober = startProber();
  if (!readAll(prober.out, &byte, 1)) std::exit(4);
  std::vector<double> us;
  const auto begin = Clock::now();
  for (int i = 0; i < clients && microsSince(begin) < 5e6; ++i) {
    if (!makeClients) {
      ::usleep(2000);
      continue;
    }
    const auto start = Clock::now();
    auto client = createLockManagerClient();
    client.reset();
    us.push_back(microsSince(start));
  }
  ::close(prober.stop);
  Round round;
  round.clients = figuresOf(us);
  if (!readAll(prober.out, &round.probe, sizeof round.probe)) std::exit(5);
  ::close(holder.stop);
  for (pid_t pid : {prober.pid, holder.pid}) ::waitpid(pid, nullptr, 0);
  ::close(prober.out);
  ::close(holder.out);
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, aimed = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0) quick = true;
    if (std::strcmp(argv[i], "aimed") == 0) aimed = true;
  }
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("latchd-client-end-%%%%%%%%");
  fs::create_directories(dir);
  LockManagerConfig config;
  config.set("shm.flock_dir", dir.string());
  config.set("shm.mmap_name", "Local\\latchd_client_end_" + std::to_string(::getpid()));
  config.set("shm.startSize", std::to_string(256u << 20));
  config.set("local.max_client_locks", "0");
  config.set("windows.use_korvel_security", "false");
  // One client kept all along: the store stays between the rounds.
  auto keeper = createLockManagerClient();

  const std::vector<std::size_t> counts =
      quick ? std::vector<std::size_t>{0, 2000}
            : (aimed ? std::vector<std::size_t>{0, 100000}
                     : std::vector<std::size_t>{0, 10000, 100000});
  const int clients = quick ? 50 : 400;
  Round base;
  for (std::size_t count : counts) {
    const Round round = measure(count, aimed, !aimed, clients);
    if (count == 0) base = round;
    if (aimed) {
      std::printf(
          "%7zu aimed names held: chosen name's lock+unlock p50 %.2f us, p99 %.2f us; "
          "ratio to none held: p50 %.2f, p99 %.2f (target <= 2)\n",
          count, round.probe.p50, round.probe.p99, round.probe.p50 / base.probe.p50,
          round.probe.p99 / base.probe.p99);
      continue;
    }
    std::printf(
        "%7zu names held: make+drop p50 %.1f us p99 %.1f us (ratio p99 %.2f); another "
        "process's lock+unlock p50 %.2f us p99 %.2f us (ratio p99 %.2f; target <= 2)\n",
        count, round.clients.p50, round.clients.p99, round.clients.p99 / base.clients.p99,
        round.probe.p50, round.probe.p99, round.probe.p99 / base.probe.p99);
  }
  keeper.reset();
  boost::system::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
