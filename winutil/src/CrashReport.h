// The crash-report side of the fault handler (CrashDump.cpp), for StructuredException.cpp.
#pragma once

#include "winutil/StructuredException.h"

namespace winutil {
namespace crashreport {

// Makes the module's CrashDumpInfo (reading the settings) and warms what the signal path
// needs (the unwinder), so that nothing is loaded or allocated inside the handler.
void prepare();
// Keeps the local-time offset used in report names current (cheap; called at guard entry).
void refreshClock();
// Async-signal-safe: writes a report when dumps are enabled; false when none was written.
bool writeFromSignal(const ExceptionPointers& pointers);

}  // namespace crashreport
}  // namespace winutil
