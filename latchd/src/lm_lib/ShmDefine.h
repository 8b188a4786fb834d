// ShmDefine: the lock files of the store and the two locks that serialise work inside the
// shared segment.
//
// Lock directory: the configuration key "shm.flock_dir"; when absent, $KORVEL_LATCHD_DIR, and
// else "/tmp/lm_file_locks" (a fixed temporary directory, so that every account and service
// meets in the same place). Its last component must not be a symbolic link. Nothing outside
// it is ever created, truncated or removed: names are encoded so that they stay inside
// ("..", ".", empty components, "\" and "%" are escaped) and every step below the directory
// refuses symbolic links. Lock files are created empty and never truncated or written.
//
// Who shares the store: the accounts of its group. Everything the store creates (the lock
// directory, its files, the segment, the guard mutex) belongs to the store's group with no
// access for others: files 0660, directories 03770 (new files take the group; nobody removes
// another's file). The lock directory, the store's files and its segment must belong to root
// or to the store's owner: one made by another account is refused, since its maker could
// remove or replace it under the store's users.
//
// Directory failures raise boost::filesystem::filesystem_error; lock and mutex failures
// boost::interprocess::interprocess_exception (korvel::ipc::IpcError for the file locks).
#pragma once

#include "korvel/ipc/FileLock.h"
#include "korvel/ipc/RobustMutex.h"
#include "korvel/ipc/ShmName.h"
#include "latchd/lm_lib_export.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace latchd {

class GuardMutex;

namespace ShmDefine {

LM_LIB_EXPORT std::string lockDirectory();

// The store's owner, "shm.owner" (an account name or number; default the account of this
// process), and group, "shm.group" (a group name or number; default the owner's primary group,
// or this process's group when no owner is set). An unknown name raises
// ConfigurationException.
struct StoreAccess {
  uid_t owner;
  gid_t group;
};
LM_LIB_EXPORT StoreAccess storeAccess();

// Raises boost::filesystem::filesystem_error (EPERM) naming `path` when `st` belongs to an
// account other than root and the store's owner, or when others may write it (a directory
// only with its sticky bit set).
LM_LIB_EXPORT void checkStoreOwner(const struct stat& st, const std::string& path);

// Gives a file the store has just created its group and `mode`, whatever the umask; false
// when that is refused (this process is no member of the group).
LM_LIB_EXPORT bool applyStoreAccess(int fd, mode_t mode) noexcept;

inline constexpr mode_t kStoreFileMode = 0660;
inline constexpr mode_t kStoreDirectoryMode = 03770;

// Path of a lock file in the lock directory, the directory and the file created when missing.
// A file that cannot be created is not reported here: opening its lock fails later.
LM_LIB_EXPORT std::string flockPath(const std::string& fileName);

// Path of a resource's lock file: "container_locks", then the resource name with "/" making
// subdirectories, then ".lock". Creates the directories and the file.
LM_LIB_EXPORT std::string resourceLockPath(const std::string& resourceName);

// Removes a resource's lock file and the directories its name made, as far as they are empty.
// Never fails.
LM_LIB_EXPORT void removeResourceLock(const std::string& resourceName) noexcept;

// Makes sure the directory exists, creating missing ancestors.
LM_LIB_EXPORT void createDirectories(const std::string& directory);

// Creates the file when missing (never truncates, never follows a final symbolic link);
// true when the file can be opened for writing.
LM_LIB_EXPORT bool createEmptyFile(const std::string& path) noexcept;

// "Global\NAME" or "Local\NAME" as the POSIX shared-memory name "/NAME" (with "/", "\" and "%"
// escaped).
inline std::string posixObjectName(const std::string& name) {
  return korvel::ipc::posixObjectName(name);
}

// Refuses, as resourceLockPath does, a resource name whose lock path would not fit the
// system's limits (boost::filesystem::filesystem_error, ENAMETOOLONG), and a name holding a NUL
// byte (InvalidArgumentException); makes nothing.
LM_LIB_EXPORT void checkResourceName(const std::string& resourceName);

// The process's guard mutex: with "windows.use_korvel_security" (default true) the existing
// mutex named "Global\" + the registry value "lmmutex" of the panel's configuration key, else
// the fixed-name mutex, created when missing. Kept for the life of the process once obtained.
LM_LIB_EXPORT GuardMutex& guardMutexHandle();

inline constexpr const char* kFixedGuardMutexName =
    "Global\\ms_N94ZZHUZ-X8FV-2735-O688-5Y1V035HS2ON";

// The synchronisation family of the segment. Its objects carry no data, so they may sit in the
// segment: all of them act on the process-wide locks above.
struct mutex_family {
  // The allocation lock: a robust process-shared mutex kept in the segment's allocator header,
  // so that it is the same lock in every process and every mapping. It excludes the threads of
  // one process from each other too, and a holder that dies releases it: the next holder puts
  // back whatever the dead one's unfinished operation changed (JournaledFit). Not recursive.
  class LM_LIB_EXPORT mutex_type {
   public:
    mutex_type() { mutex_.init(korvel::ipc::RobustMutex::kNormal); }
    mutex_type(const mutex_type&) = delete;
    mutex_type& operator=(const mutex_type&) = delete;
    void lock();
    bool try_lock();
    // Waits until the absolute UTC time; pos_infin waits like lock().
    bool timed_lock(const boost::posix_time::ptime& absTime);
    void unlock();

   private:
    korvel::ipc::RobustMutex mutex_;
  };

  // The named-object guard: recursive in one thread, machine-wide, taken over by the next
  // waiter when its owner dies.
  class LM_LIB_EXPORT recursive_mutex_type {
   public:
    recursive_mutex_type() = default;
    recursive_mutex_type(const recursive_mutex_type&) = delete;
    recursive_mutex_type& operator=(const recursive_mutex_type&) = delete;
    void lock();
    bool try_lock();
    bool timed_lock(const boost::posix_time::ptime& absTime);
    void unlock();
  };
};

}  // namespace ShmDefine

}  // namespace latchd
