// korvel_panel_service: a stand-in for the panel's management service.
//
// Serves the service pipe (an AF_UNIX SOCK_SEQPACKET socket) with the settings, passwords, AES
// keys, protected data and components of a small configuration file, keeps what the set and
// generate commands send (in memory), and answers in the pipe's framing: the 4-byte answer
// length as one message, then the payload as one message, or, past 64 KiB, as consecutive
// messages of at most 64 KiB (a socket refuses a message larger than its send buffer); a
// request's payload is read the same way, joined until its announced length. Its encoder is
// its own, written from the protocol, so that a byte-level mistake in the system's client does
// not hide in both ends.
//
// Clients are served independently: no client's half-sent frame or unread answers hold up
// another. A frame whose length has arrived must be complete within --frame-timeout; while a
// client leaves more than 1 MiB of answers unread its further requests wait in its socket, and
// a client that takes nothing for 30 seconds is dropped.
//
// Passwords and keys are served only to root, to the service's own account and to members of
// the configured group: the socket is mode 0660 with that group (0600 without one), and every
// connection's peer (SO_PEERCRED, with SO_PEERGROUPS for its supplementary groups) is checked
// before a byte is read; a refused peer is reported on stderr ("refused connection from uid
// U pid P") and in the record.
//
//   korvel_panel_service --config FILE (--pipe NAME | --socket PATH) [switches]
//   korvel_panel_service --help | --version
//
// NAME is a socket in $KORVEL_PIPE_DIR (default /run/korvel). Configuration lines ('#' starts a
// comment; values run to the end of the line):
//   setting NAME=VALUE     password NAME=VALUE     aeskey NAME=HEX32     data NAME=HEX
//   component NAME:KIND=VALUE     veid N     virtualization N     isve 0|1     group NAME
// The switches, for use and for tests, are the table kOptions (near main), which --help prints.
// Prints "ready <socket path>" on standard output once it listens. SIGTERM/SIGINT stop it; the
// socket is removed on the way out.
#include "ServiceServer.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using panelservice::die;
using panelservice::gStop;
using panelservice::loadConfig;
using panelservice::Options;
using panelservice::parseHex;
using panelservice::Server;
using panelservice::Service;
using panelservice::Store;

void onSignal(int) { gStop = 1; }

long number(const char* text, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') die(std::string("bad number for ") + what);
  return v;
}

// What the command line asks for.
struct CommandLine {
  Options o;
  std::string pipe;
  std::string group;
  bool help = false;
  bool version = false;
};

// One option: its name, the name of its value (none for a switch), what it sets, and its text
// in --help (lines after the first are indented under it).
struct Option {
  const char* name;
  const char* value;
  void (*set)(CommandLine& line, const char* value);
  const char* help;
  bool forTests;
};

const Option kOptions[] = {
    {"--config", "FILE", [](CommandLine& l, const char* v) { l.o.config = v; },
     "the configuration file (its lines: see the man page)", false},
    {"--pipe", "NAME", [](CommandLine& l, const char* v) { l.pipe = v; },
     "serve the socket NAME in $KORVEL_PIPE_DIR\n(default /run/korvel)", false},
    {"--socket", "PATH", [](CommandLine& l, const char* v) { l.o.socketPath = v; },
     "serve the socket PATH", false},
    {"--group", "NAME", [](CommandLine& l, const char* v) { l.group = v; },
     "the group whose members may connect (replaces the file's\n\"group\")", false},
    {"--frame-timeout", "MS",
     [](CommandLine& l, const char* v) { l.o.frameTimeoutMs = number(v, "--frame-timeout"); },
     "the time a started frame may take to arrive whole\n(default 10000)", false},
    {"--help", nullptr, [](CommandLine& l, const char*) { l.help = true; },
     "print this text and exit", false},
    {"--version", nullptr, [](CommandLine& l, const char*) { l.version = true; },
     "print the program's version and exit", false},
    {"--record", "FILE", [](CommandLine& l, const char* v) { l.o.record = v; },
     "append every message: \"in <hex>\" or \"out <hex>\", one per\nline, \"connect <pid> "
     "<uid>\" for every client and\n\"refused <pid> <uid>\" for every refused one",
     true},
    {"--error", "TEXT",
     [](CommandLine& l, const char* v) {
       l.o.errorAll = true;
       l.o.errorText = v;
     },
     "answer every command with an error block holding TEXT", true},
    {"--refuse-stores", nullptr, [](CommandLine& l, const char*) { l.o.refuseStores = true; },
     "answer setPassword and setProtectedData with an error block\n(the stored values stay as "
     "they were); every other command\nis served",
     true},
    {"--block-size", "N",
     [](CommandLine& l, const char* v) { l.o.blockSize = number(v, "--block-size"); },
     "answer the fixed-size commands (getAesKey, getVEId,\ngetVirtualization, isVE) with a "
     "block of N bytes",
     true},
    {"--char-size", "N",
     [](CommandLine& l, const char* v) {
       l.o.charSize = static_cast<int>(number(v, "--char-size"));
     },
     "write answer strings with character size N (1: UTF-8 bytes)", true},
    {"--one-message", nullptr, [](CommandLine& l, const char*) { l.o.oneMessage = true; },
     "send the answer length and the payload in one message", true},
    {"--close-after", "N",
     [](CommandLine& l, const char* v) { l.o.closeAfter = number(v, "--close-after"); },
     "end each connection after N exchanges", true},
    {"--delay", "MS", [](CommandLine& l, const char* v) { l.o.delayMs = number(v, "--delay"); },
     "hold each answer back this long (that client only)", true},
    {"--answer-hex", "HEX",
     [](CommandLine& l, const char* v) {
       l.o.fixedAnswer = true;
       if (!parseHex(v, l.o.answer)) die("bad hex after --answer-hex");
     },
     "answer every command with these bytes as the payload", true},
    {"--answer-ff", "N",
     [](CommandLine& l, const char* v) {
       l.o.fixedAnswer = true;
       l.o.answer.assign(static_cast<std::size_t>(number(v, "--answer-ff")), 0xFF);
     },
     "answer every command with N bytes FF as the payload", true},
    {"--user", "NAME", [](CommandLine& l, const char* v) { l.o.user = v; },
     "serve as that account, with its groups (the socket is made\nafter the switch)", true},
    {"--exit-on-eof", nullptr, [](CommandLine& l, const char*) { l.o.exitOnEof = true; },
     "stop when standard input ends (a test's handle on the\nprocess)", true},
};

const char kUsage[] =
    "usage: " KORVEL_PROGRAM_NAME " --config FILE (--pipe NAME | --socket PATH) [switches]";

void printHelp() {
  std::printf(
      "%s\nA stand-in for the panel's management service: serves the service pipe "
      "from a small configuration file.\n",
      kUsage);
  for (const bool forTests : {false, true}) {
    std::printf("%s\n", forTests ? "Switches for tests:" : "Options:");
    for (const Option& option : kOptions) {
      if (option.forTests != forTests) continue;
      std::string left = option.name;
      if (option.value != nullptr) left += std::string(" ") + option.value;
      const char* text = option.help;
      std::printf("  %-19s ", left.c_str());
      for (const char* newline; (newline = std::strchr(text, '\n')) != nullptr;
           text = newline + 1) {
        std::printf("%.*s\n%22s", static_cast<int>(newline - text), text, "");
      }
      std::printf("%s\n", text);
    }
  }
}

// The command line read front to back; --help and --version answer where they stand.
CommandLine parse(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& o) { return a == o.name; });
    if (option == std::end(kOptions)) die("unknown argument " + a);
    const char* value = nullptr;
    if (option->value != nullptr) {
      if (i + 1 >= argc) die("missing value after " + a);
      value = argv[++i];
    }
    option->set(line, value);
    if (line.help || line.version) break;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line = parse(argc, argv);
  if (line.help) {
    printHelp();
    return 0;
  }
  if (line.version) {
    std::printf("%s %s\n", KORVEL_PROGRAM_NAME, KORVEL_VERSION);
    return 0;
  }
  Options& o = line.o;
  const std::string& pipe = line.pipe;
  std::string& group = line.group;
  if (o.config.empty() || (pipe.empty() && o.socketPath.empty())) {
    die(kUsage);
  }
  if (!pipe.empty()) {
    if (pipe.find('/') != std::string::npos || pipe == "." || pipe == "..") die("bad pipe name");
    const char* dir = std::getenv("KORVEL_PIPE_DIR");
    o.socketPath = std::string(dir != nullptr && *dir ? dir : "/run/korvel") + "/" + pipe;
  }
  Store store;
  loadConfig(o.config, store);
  if (group.empty()) group = store.group;
  gid_t groupId = 0;
  const bool hasGroup = !group.empty();
  if (hasGroup) {
    const struct group* g = ::getgrnam(group.c_str());
    if (g == nullptr) die("no group " + group);
    groupId = g->gr_gid;
  }

  if (!o.user.empty()) {
    const passwd* pw = ::getpwnam(o.user.c_str());
    if (pw == nullptr) die("no account " + o.user);
    // The account's own groups, not the starter's: the peer checks and every file the service
    // opens then see the account as it is.
    if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 ||
        ::setuid(pw->pw_uid) != 0) {
      die("cannot switch to " + o.user);
    }
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || o.socketPath.size() >= sizeof address.sun_path) die("cannot make the socket");
  std::memcpy(address.sun_path, o.socketPath.data(), o.socketPath.size());
  ::unlink(o.socketPath.c_str());
  // Made owner-only; opened to the group once the group is set.
  const mode_t oldMask = ::umask(0177);
  const int bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(oldMask);
  if (bound != 0 || ::listen(listener, 64) != 0) {
    die("cannot listen on " + o.socketPath + ": " + std::strerror(errno));
  }
  if (hasGroup && (::chown(o.socketPath.c_str(), static_cast<uid_t>(-1), groupId) != 0 ||
                   ::chmod(o.socketPath.c_str(), 0660) != 0)) {
    die("cannot give the socket to group " + group + ": " + std::strerror(errno));
  }
  std::printf("ready %s\n", o.socketPath.c_str());
  std::fflush(stdout);

  Service service(o, store);
  {
    Server server(o, service);
    while (!gStop) server.pollOnce(listener, groupId, hasGroup);
  }
  ::unlink(o.socketPath.c_str());
  ::close(listener);
  return 0;
}
