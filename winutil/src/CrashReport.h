// The crash-report side of the fault handler (CrashDump.cpp), for StructuredException.cpp.
#pragma once

#include "winutil/StructuredException.h"

namespace winutil {
namespace crashreport {

// Makes the module's CrashDumpInfo (reading the settings), so that nothing is allocated inside
// the handler (the unwinder the handler walks the stack with is linked, never loaded there).
void prepare();
// Keeps the local-time offset used in report names current (cheap; called at guard entry).
void refreshClock();
// Async-signal-safe: writes a report when dumps are enabled; false when none was written.
bool writeFromSignal(const ExceptionPointers& pointers);
// writeCrashDump with the module's CrashDumpInfo.
void writeCrashDumpFor(const ExceptionPointers* pointers);

}  // namespace crashreport
}  // namespace winutil
