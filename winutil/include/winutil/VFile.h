// Files by descriptor, and the size of a file by name.
//
// VFile owns one descriptor (opened close-on-exec) and the name it was opened with; offsets are
// 64-bit. Access, share and creation arguments keep their Win32 values (below) so callers pass
// what they always did: access decides read/write (an append-only access opens O_APPEND),
// the disposition decides O_CREAT/O_EXCL/O_TRUNC, new files get mode 0666 less the umask.
// Share modes have no Linux counterpart and are accepted and ignored. A directory opens only
// with FILE_FLAG_BACKUP_SEMANTICS; FILE_FLAG_OPEN_REPARSE_POINT refuses to follow a final
// symbolic link. Failures raise vosexception (subclass by code) located at the operation.
// One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace winutil {

constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000u;
constexpr std::uint32_t GENERIC_ALL = 0x10000000u;
constexpr std::uint32_t FILE_READ_DATA = 0x1u;
constexpr std::uint32_t FILE_WRITE_DATA = 0x2u;
constexpr std::uint32_t FILE_APPEND_DATA = 0x4u;
constexpr std::uint32_t FILE_ALL_ACCESS = 0x1F01FFu;

constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4u;

constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t TRUNCATE_EXISTING = 5;

constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL_FLAG = 0x80u;
constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;
constexpr std::uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

class VFile {
 public:
  VFile() = default;
  // Opens through open(); a failure leaves nothing behind.
  VFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
        std::uint32_t disposition, std::uint32_t flags);
  ~VFile();
  VFile(const VFile&) = delete;
  VFile& operator=(const VFile&) = delete;
  VFile(VFile&& other) noexcept;
  VFile& operator=(VFile&& other) noexcept;

  // On success a descriptor already held is closed and replaced and the name stored; a
  // failure ("Open file '<name>'") leaves both as they were.
  void open(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
            std::uint32_t disposition, std::uint32_t flags);
  void close();

  // One read; 0 at the end of the file.
  std::uint32_t read(void* buffer, std::uint32_t count);
  // The rest of the file, read in 1024-byte blocks, appended to out.
  void readAll(std::string& out);
  // SetFilePointer's contract: the distance is low (signed) when high is null, else
  // high:low; the new position's low 32 bits are returned and its high part stored in *high.
  std::uint32_t seek(std::int32_t low, std::int32_t* high, std::uint32_t method);
  // The same with a 64-bit distance; the new position.
  std::int64_t seek64(std::int64_t distance, std::uint32_t method);
  // Writes until done or the file takes no more; with complete, a short write raises
  // vexception "Unable to write <count> bytes into file '<name>'".
  std::uint32_t write(const void* buffer, std::uint32_t count, bool complete);

  // A symbolic link at link to an existing target (raises vexception "Target path '<target>'
  // does not exist" before any system call when it is missing).
  static void createSymLink(const std::string& link, const std::string& target);

  int handle() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  // Gives the descriptor up; the object then holds none.
  int release();

 private:
  int fd_ = -1;
  std::string name_;
};

// A C stream (FILE) over a descriptor, opened through the C runtime a named module uses, so
// that the stream can be handed to code of that module (the PHP engine). Linux has one C
// runtime, shared by every module of the process: init only checks that the module is loaded
// ("Invalid module '<name>'" otherwise; an empty name is the program itself) and binds the C
// library's fdopen, fclose and close. The descriptor plays the part of the Win32 handle and of
// the C descriptor made from it: `flags` (O_APPEND, O_RDONLY, ...) must agree with the
// descriptor's access mode and `mode` with both, as for fdopen. The stream owns the descriptor.
class VStdModuleFile {
 public:
  VStdModuleFile() = default;
  // init, then open.
  VStdModuleFile(int descriptor, int flags, const std::string& mode, bool closeOnError,
                 const std::string& moduleName);
  ~VStdModuleFile();
  VStdModuleFile(const VStdModuleFile&) = delete;
  VStdModuleFile& operator=(const VStdModuleFile&) = delete;

  void init(const std::string& moduleName);
  // Closes a stream already open, then opens one over the descriptor. A descriptor that is not
  // open, or whose access does not allow `flags`, raises "Unable to open fd from handle" (and is
  // closed first when closeOnError); a stream that cannot be made closes the descriptor and
  // raises "Unable to open file stream from fd".
  void open(int descriptor, int flags, const std::string& mode, bool closeOnError);
  // Closes an open stream (and its descriptor); the stream is then null.
  void close();
  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
  std::FILE* (*fdopen_)(int, const char*) = nullptr;
  int (*fclose_)(std::FILE*) = nullptr;
  int (*close_)(int) = nullptr;
};

// The size of the named file (symbolic links followed); raises "Get file size for file <name>".
std::uint64_t fileSize(const std::string& name);

}  // namespace winutil
