// Two modules that each carry the library, loaded the way PHP loads extensions (RTLD_LOCAL):
// the second adopts the first one's record.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Owns one dlopen handle. close() clears the handle, so the destructor does nothing after an
// explicit close and the module's reference is given back once.
struct Module {
  explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Module() { close(); }
  void close() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
  // The lookup goes through this module's own handle, so the same probe name called on two modules
  // reaches each one's own copy of the code. F has to match the exported function's signature, as
  // dlsym returns an untyped address.
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* get() { return fn<void* (*)()>("winutil_probe_get")(); }
  int count() { return fn<int (*)()>("winutil_probe_count")(); }
  bool hasSwitches() { return fn<int (*)()>("winutil_probe_has_switches")() != 0; }
  unsigned char* switches() { return fn<unsigned char* (*)()>("winutil_probe_switches")(); }
  void* handle;
};

TEST(ExecuteContext, SecondModuleAdoptsTheFirstRecord) {
  Module a(WINUTIL_PROBE_A);
  ASSERT_NE(a.handle, nullptr) << dlerror();
  void* record = a.get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(a.get(), record) << "later calls return the same record";

  Module b(WINUTIL_PROBE_B);
  ASSERT_NE(b.handle, nullptr) << dlerror();
  EXPECT_NE(a.handle, b.handle);
  EXPECT_EQ(b.get(), record);
  EXPECT_EQ(a.count(), 2);
  EXPECT_FALSE(b.hasSwitches()) << "no module has asked for the log switches yet";
  unsigned char* switches = a.switches();
  EXPECT_TRUE(b.hasSwitches()) << "made by the first module, seen by the second";
  switches[3] = 1;
  EXPECT_EQ(b.switches(), switches) << "the switches are shared";

  // Closed while a is still loaded: the count must go from 2 back to 1, and the byte written
  // through a must outlive b.
  b.close();
  EXPECT_EQ(a.count(), 1) << "unloading the second module drops its reference";
  EXPECT_EQ(a.switches()[3], 1);
}

}  // namespace
