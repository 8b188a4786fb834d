// The recording driver as a plug-in: its events and the number of times its code was
// initialised are read by the tests through two exports of their own.
#include "RecordingDriver.h"
#include "sqlweave_recording_driver_export.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex eventsMutex;
std::vector<std::string> events;  // guarded by eventsMutex
std::atomic<int> initialisations{0};

void record(const std::string& event) {
  std::lock_guard<std::mutex> lock(eventsMutex);
  events.push_back(event);
}

struct CountInitialisation {
  CountInitialisation() { ++initialisations; }
} countInitialisation;

}  // namespace

extern "C" SQLWEAVE_RECORDING_DRIVER_EXPORT rdbms::ASDatabaseImp* LibFactoryFunction(
    const rdbms::Config& config, const rdbms::Encrypter_t* encrypter) {
  record("factory");
  return new recording::Database(config, encrypter, record);
}

extern "C" SQLWEAVE_RECORDING_DRIVER_EXPORT int recordingDriverInitialisations() {
  return initialisations.load();
}

// Moves the events recorded so far into `out`.
extern "C" SQLWEAVE_RECORDING_DRIVER_EXPORT void recordingDriverTakeEvents(
    std::vector<std::string>* out) {
  std::lock_guard<std::mutex> lock(eventsMutex);
  out->swap(events);
  events.clear();
}
