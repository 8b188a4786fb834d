// The client of the panel's impersonation service: starting a process as an account with
// standard streams made here, and asking whether a thread may act as an account.
//
// The service listens on the message pipe named by the value "ZEM_pipe" of the panel's
// configuration key (32-bit view; default "ZEM_pipe {110D2F0F-F073-4021-AB73-C7886FB9BD1E}"),
// a SOCK_SEQPACKET socket (Pipe.h). Before anything is sent its peer must be root or this
// process's own account (SO_PEERCRED); every answer is one message of bounded size. Each
// element of a request is one message; the record of a start carries the child's three stream
// ends as SCM_RIGHTS, and the answer of a start carries the started process as a pidfd, which
// the caller owns (readable once the process has ended). One connection serves the process,
// one conversation at a time; a pipe failure in the first attempt of a conversation is logged
// at Info and the conversation is tried once more on a fresh connection.
//
// Acting as an account here means the calling thread's file-system uid and gid and its
// supplementary groups, the account's own (setfsuid, setfsgid and the raw setgroups are per
// thread and need CAP_SETUID/CAP_SETGID): file access then follows the account, and none of the
// process's groups stays with it. Processes started by the thread keep the process's identity
// unless started as the account (vexecutil, the service), which gives them the account's
// groups too. Acting as the administrator keeps the process's own groups. The service must
// approve the account first.
#pragma once

#include "winutil/Security.h"
#include "winutil/SyncObjects.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <thread>

namespace winutil {
namespace RunTime {

class SIDClient {
 public:
  SIDClient() = default;
  // Closes every pipe end still held. Never raises.
  ~SIDClient();
  SIDClient(const SIDClient&) = delete;
  SIDClient& operator=(const SIDClient&) = delete;

  // Request 5; then the calling thread acts as the account (see above).
  void impersonate(const VSID& sid);
  // Request 2 (+1 with codePlusOne, +4 with optionFour): starts commandLine as the account with
  // new pipes for its three streams; the parent's ends are then in stdinWriteEnd,
  // stdoutReadEnd and stderrReadEnd. Returns the process's pidfd. A status -1 answer raises its
  // text (code 0); a second answer whose text is not 4 bytes raises "Invalid answer from
  // server: (<text>)". With startRelay a thread of this client copies the process's own
  // standard input to the child's until it ends and then closes the child's input: it owns
  // that end, so stdinWriteEnd stays -1. The thread is asked to stop and joined by the
  // destructor (never terminated from outside).
  int execute(const VSID& sid, bool hasInput, const std::string& input,
              const std::string& commandLine, const std::string& workingDirectory,
              const std::string& environmentText, bool startRelay, bool userFlag, bool codePlusOne,
              bool namedPipes, bool optionFour);
  // execute with no input, the current directory, no environment, code 6.
  int executeSimple(const VSID& sid, const std::string& commandLine, bool userFlag,
                    bool codePlusOne);
  // Output and error until both end (readPipesUntilEnd with captureLimit).
  bool communicate(std::string& output, std::string& error, VEvent* stopEvent,
                   std::int64_t timeoutMs);

  int stdinWriteEnd = -1;
  int stdoutReadEnd = -1;
  int stderrReadEnd = -1;
  std::uint32_t captureLimit = 16777216;

 private:
  void startInputThread();
  void stopInputThread() noexcept;

  int stdinReadEnd_ = -1;
  int relayStop_ = -1;  // eventfd that asks the relay thread to end
  std::thread* relay_ = nullptr;
  std::uint64_t relayGeneration_ = 0;
  int stdoutWriteEnd_ = -1;
  int stderrWriteEnd_ = -1;
};

// Waits up to timeoutMs (< 0: no limit) for the process of a pidfd (one the service returned:
// not a child of this process) to end and gives its exit code, 128 + the signal for a child
// ended by a signal. A time-out raises "Wait object" (258); a kernel that cannot tell the
// status of another process's child raises "GetExitCodeProcess" (50). Located at
// processExitCode.
std::uint32_t processExitCode(int pidfd, std::int64_t timeoutMs);

// The process id of a pidfd; -1 when it cannot be told.
int pidOfPidfd(int pidfd);

// The impersonation pipe's name ("\\.\pipe\..."), from the registry or the default.
std::string impersonationPipeName();

// Makes the calling thread act as the named local account (the service asked first).
void impersonateUser(const std::string& accountName);
// Makes the calling thread act as itself again.
void revertToSelf();
// Whether the calling thread acts as an account other than the process's; its ids when so.
bool threadAccount(uid_t& uid, gid_t& gid);

// The calling thread acts as the machine's administrator (uid 0) for the life of the object.
class AdminImpersonation {
 public:
  AdminImpersonation();
  ~AdminImpersonation();
  AdminImpersonation(const AdminImpersonation&) = delete;
  AdminImpersonation& operator=(const AdminImpersonation&) = delete;
};

}  // namespace RunTime
}  // namespace winutil
