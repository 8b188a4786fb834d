// A plug-in built with korvel_plugin loads with dlopen, exports its entry point and nothing
// else of ours, and carries no soname.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kPlugin = KORVEL_DEMO_PLUGIN_PATH;

struct Handle {
  // RTLD_NOW resolves the undefined functions at once, so a missing one fails the load and not a
  // later call. RTLD_LOCAL keeps the plug-in's symbols out of later lookups by other libraries.
  void* h = dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL);
  ~Handle() {
    if (h != nullptr) dlclose(h);
  }
};

TEST(PluginLoad, EntryPointResolvesAndRuns) {
  Handle plugin;
  ASSERT_NE(plugin.h, nullptr) << dlerror();
  using Describe = const char* (*)();
  auto describe = reinterpret_cast<Describe>(dlsym(plugin.h, "korvel_demo_plugin_describe"));
  ASSERT_NE(describe, nullptr) << dlerror();
  // Called while `plugin` is still in scope, since dlclose may unmap the function.
  EXPECT_STREQ(describe(), "korvel demo plug-in (4 bytes)");
}

TEST(PluginLoad, InternalsStayHidden) {
  Handle plugin;
  ASSERT_NE(plugin.h, nullptr) << dlerror();
  // The mangled C++ name: 25 is the length of the identifier and the final "v" means no
  // parameters. The next check covers the same name with C linkage.
  EXPECT_EQ(dlsym(plugin.h, "_Z25korvel_demo_plugin_hiddenv"), nullptr);
  EXPECT_EQ(dlsym(plugin.h, "korvel_demo_plugin_hidden"), nullptr);
}

TEST(PluginLoad, FileNameHasNoLibPrefixAndLivesInItsFolder) {
  const std::string path = kPlugin;
  EXPECT_NE(path.find("/plugins/testing/demo/korvel_demo_plugin.so"), std::string::npos) << path;
}

// Reads the dynamic section of the ELF file and reports whether it has a DT_SONAME entry.
bool hasSoname(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file");
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  for (int i = 0; i < eh->e_phnum; ++i) {
    // Program header i starts at e_phoff + i * e_phentsize; with the usual 64 and 56, header 2 is
    // at byte 176.
    const auto* ph =
        reinterpret_cast<const Elf64_Phdr*>(bytes.data() + eh->e_phoff + i * eh->e_phentsize);
    if (ph->p_type != PT_DYNAMIC) continue;
    const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + ph->p_offset);
    // Stops at DT_NULL, which ends the table, or at the segment's size if that comes first.
    for (std::size_t k = 0; k < ph->p_filesz / sizeof(Elf64_Dyn) && dyn[k].d_tag != DT_NULL; ++k) {
      if (dyn[k].d_tag == DT_SONAME) return true;
    }
  }
  return false;
}

TEST(PluginLoad, HasNoSoname) { EXPECT_FALSE(hasSoname(kPlugin)); }

TEST(PluginLoad, MissingFileIsAClearError) {
  void* h = dlopen((std::string(kPlugin) + ".missing").c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(std::string(dlerror()).find("No such file"), std::string::npos);
}

}  // namespace
