// Loaded modules, descriptors and directories.
//
// VLibrary loads a shared object (dlopen, RTLD_NOW | RTLD_LOCAL) and unloads it when destroyed
// unless released; VModule looks exports up (dlsym). Failures raise vosexception located at
// the operation ("LoadLibrary(<name>)" code 126, "GetProcAddress(<name>)" code 127).
// VDirectory creates directories with their missing parents. Objects are used by one thread at
// a time.
#pragma once

#include "winutil/FileUtils.h"

#include <string>

namespace winutil {

class VModule {
 public:
  explicit VModule(void* handle = nullptr) : handle_(handle) {}
  virtual ~VModule();
  void* handle() const { return handle_; }
  // The address of the export; raises when it is missing.
  void* getProcAddress(const char* name) const;
  static void* getProcAddress(void* handle, const char* name);
  // The full path of the loaded object.
  virtual std::string fileName() const;

 protected:
  void* handle_;
};

class VLibrary : public VModule {
 public:
  explicit VLibrary(const std::string& name);
  // Unloads; a failure is logged at level Error and swallowed.
  ~VLibrary() override;
  VLibrary(const VLibrary&) = delete;
  VLibrary& operator=(const VLibrary&) = delete;

  static void* load(const std::string& name);
  static void unload(void* handle);
  // Gives the handle up without unloading; the object then unloads nothing.
  void* release();
  void detach() { release(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class VHandle {
 public:
  // A new descriptor for the same open file (close-on-exec); -1 gives -1. Raises
  // "Unable to duplicate handle".
  static int duplicate(int fd);
};

// True when the path is not empty and exists (fileExist, FileUtils.h); notDirectory (when
// given) tells whether it is not a directory. Other errors of fileExist pass on.
bool pathExists(const std::string& path, bool* notDirectory = nullptr);

class VDirectory {
 public:
  // Creates the directory and every missing parent (mode as mkdir's, before the umask). An
  // empty path raises ArgumentException "Unable to create directory with wrong name"; a level
  // created by someone else meanwhile raises like any mkdir failure (code 183).
  static int createDirectory(const std::string& path, unsigned mode = 0777);
  static std::string current();
  // False for an empty path.
  static bool exists(const std::string& path, bool* notDirectory = nullptr);
};

void makeDir(const std::string& path, unsigned mode);

}  // namespace winutil
