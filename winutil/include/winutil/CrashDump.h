// Crash reports.
//
// When the panel's configuration allows it, a fault inside a guarded scope (StructuredException.h)
// and an abort (heap corruption shows as SIGABRT here) leave a text report: the signal, its
// NT code, the faulting address and instruction, a backtrace and the process's memory map.
// Reports go to <directory>/<program>YYYYMMDD_HHMMSS.dmp (local time), created exclusively with
// mode 0600; a second report within the same second gets "_1", "_2", ... before ".dmp" instead
// of replacing the first. The program name is the executable's file name, less a ".exe".
//
// Settings, read once when the module is loaded, from the panel's configuration key (32-bit
// view): "CrashDumpsEnabled" (DWORD, default 1; 0 disables), "PRODUCT_ROOT_D" (missing or
// empty disables), "CrashDumpsLocation" (default <product root>/etc/crashdumps),
// "CrashDumpsMaxCount" (DWORD, default 10). Any failure while reading them disables reports.
// A report folder that has to be made is made with mode 01733: every account's processes can
// drop reports into it, none can list, read or delete another's. The folder is opened once, at
// load, one component at a time without following a link (a link on the way disables
// reports); reports are created and pruned through that descriptor, so a link put in the
// folder's place (or a folder's above it) later leads nowhere.
//
// When the module unloads (or the process ends normally) the folder is pruned to the newest
// maxCount "*.dmp" files; folders and ".zip" files are never counted or deleted.
#pragma once

#include "winutil/StructuredException.h"

#include <signal.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace winutil {

class CrashDumpInfo;

// A module's own reports in place of the panel's settings above, for the copy of the library
// that the module carries: a report is written only while the string value `switchValue` of
// the panel's configuration key reads exactly "true", into <PRODUCT_ROOT_D>/etc/crashdumps
// when that folder exists (it is never made for a profile, and an empty root means no report);
// both values are read at every fault, so switching takes effect without a restart. Reports
// are named <prefix>YYYYMMDD_HHMMSS.<microseconds, 6 digits>.dmp (local time), still created
// exclusively with mode 0600, and at unload the folder keeps the newest maxCount reports of
// that prefix. No abort report is written under a profile.
struct CrashReportProfile {
  std::string switchValue;
  std::string prefix;
};

// A module that carries this library gives its profile from the moment it is loaded by
// defining this function in its own code; the panel's settings then play no part in it (no
// folder is made, no abort handler installed). Hidden: each module sees its own definition or
// none.
__attribute__((weak, visibility("hidden"))) CrashReportProfile moduleCrashReportProfile();

// An installed process-wide handler; the destructor removes it (puts the previous one back
// when ours is still installed).
class VectoredExceptionHandler {
 public:
  virtual ~VectoredExceptionHandler();

 protected:
  VectoredExceptionHandler() = default;
  bool installed_ = false;
  struct sigaction previous_ {};
};

// Reports an abort, then lets the previous handler and the default action have it.
class HeapCorruptionHandler : public VectoredExceptionHandler {
 public:
  explicit HeapCorruptionHandler(const CrashDumpInfo& info);
  ~HeapCorruptionHandler() override;
};

class CrashDumpInfo {
 public:
  // Reads the settings; never throws.
  CrashDumpInfo();
  // Prunes the folder (when enabled) and removes the abort handler.
  ~CrashDumpInfo();
  CrashDumpInfo(const CrashDumpInfo&) = delete;
  CrashDumpInfo& operator=(const CrashDumpInfo&) = delete;

  // The module's object, made when the module is loaded.
  static CrashDumpInfo& instance();

  // The path of a new report stamped with the current local time; raises vexception "Crash
  // dumping does not enabled" when reports are off.
  std::string getFileName();
  // The pruning step alone.
  void prune();
  // Prunes now instead of at unload, for a program that writes no report of its own after
  // this (the launcher, once the engine runs, so that its exit after the engine is short; the
  // listing still takes time from an engine started on the launcher's processor). Unload or
  // exit then prunes nothing.
  void pruneInsteadOfAtExit();
  // Switches this copy of the library to a module's profile (see CrashReportProfile). The
  // registry's place is fixed here; call it again after the registry root changes.
  void useProfile(const CrashReportProfile& profile);
  bool hasProfile() const { return !profile_.prefix.empty(); }

  bool enabled() const { return enabled_; }
  std::uint32_t maxCount() const { return maxCount_; }
  const std::string& directory() const { return directory_; }
  // The program's name, as its reports are named (read on first asking).
  const std::string& name() const;

 private:
  bool enabled_ = true;
  bool pruned_ = false;
  std::uint32_t maxCount_ = 10;
  std::string directory_;
  mutable std::once_flag nameRead_;
  mutable std::string name_;
  CrashReportProfile profile_;
  std::unique_ptr<HeapCorruptionHandler> handler_;
};

// A report of the current process for pointers, when info is enabled and pointers is given.
// Failures are logged at level Error and swallowed.
void writeCrashDump(const ExceptionPointers* pointers, CrashDumpInfo& info);
// Writes one report to path (or, when it exists, to path with a "_<n>" suffix), in a folder
// reached without following links; never throws: a failure ("Unable to generate dump file")
// is logged at level Error.
void internalDumpMiniDump(const std::string& path, const ExceptionPointers* pointers,
                          std::uint32_t dumpType);
// The abort filter: writes a report for an abort; 0 (continue the search) always.
int heapCorruptionFilter(const ExceptionPointers* pointers);

}  // namespace winutil
