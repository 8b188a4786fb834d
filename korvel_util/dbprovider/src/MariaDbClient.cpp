#include "MariaDbClient.h"

#include "korvel/ipc/Fork.h"
#include "winutil/vexception.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace korvel_util {

namespace {

// The soname of MariaDB Connector/C 3 (package libmariadb3).
constexpr const char* kLibrary = "libmariadb.so.3";

template <typename F>
void bind(void* library, F& slot, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw winutil::vexception(
        std::string("The MySQL client library ") + kLibrary + " lacks " + name,
        WINUTIL_LOCATION("", "MariaDbClient::get"));
  }
  slot = reinterpret_cast<F>(symbol);
}

MariaDbClient load() {
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    throw winutil::vexception(std::string("Unable to load the MySQL client library ") + kLibrary +
                                  ": " + (why != nullptr ? why : "unknown error"),
                              WINUTIL_LOCATION("", "MariaDbClient::get"));
  }
  MariaDbClient c{};
  bind(library, c.init, "mysql_init");
  bind(library, c.options, "mysql_options");
  bind(library, c.real_connect, "mysql_real_connect");
  bind(library, c.close, "mysql_close");
  bind(library, c.ping, "mysql_ping");
  bind(library, c.real_query, "mysql_real_query");
  bind(library, c.errno_, "mysql_errno");
  bind(library, c.error, "mysql_error");
  bind(library, c.store_result, "mysql_store_result");
  bind(library, c.field_count, "mysql_field_count");
  bind(library, c.insert_id, "mysql_insert_id");
  bind(library, c.real_escape_string, "mysql_real_escape_string");
  bind(library, c.fetch_row, "mysql_fetch_row");
  bind(library, c.fetch_lengths, "mysql_fetch_lengths");
  bind(library, c.data_seek, "mysql_data_seek");
  bind(library, c.num_fields, "mysql_num_fields");
  bind(library, c.num_rows, "mysql_num_rows");
  bind(library, c.fetch_field_direct, "mysql_fetch_field_direct");
  bind(library, c.free_result, "mysql_free_result");
  // Kept loaded for the life of the process: connections and results point into it.
  return c;
}

// Fork-safe: a child forked while another thread loads must still be able to connect.
korvel::ipc::ForkSafeMutex gLoadLock;
const MariaDbClient* gClient = nullptr;

}  // namespace

const MariaDbClient& MariaDbClient::get() {
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gLoadLock);
  if (gClient == nullptr) {
    // A failed load is tried again at the next call.
    static MariaDbClient loaded;
    loaded = load();
    gClient = &loaded;
  }
  return *gClient;
}

}  // namespace korvel_util
