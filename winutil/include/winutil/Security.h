// Security identifiers for Linux accounts and groups.
//
// A VSID holds a SID in the standard binary layout (revision 1, sub-authority count, 48-bit
// authority, 32-bit sub-authorities), so stored and exchanged forms stay as they were. Accounts
// are S-1-22-1-<uid>, groups S-1-22-2-<gid>. A few well-known identities stand for fixed
// accounts and groups, all in one table (Security.cpp):
//   S-1-5-18      LocalSystem       uid 0 (the canonical SID of uid 0)
//   S-1-5-32-544  Administrators    gid 0 (the canonical SID of gid 0)
//   S-1-5-32-545  Users             the group "users"
//   S-1-5-32-546  Guests            the group "nogroup"
//   S-1-1-0       Everyone          every account (the "other" class of a file)
// The machine's account domain is S-1-22-1 (the relative form takes a uid); its name is the
// host name. Names come from the account databases (getpwuid_r, getgrnam_r and friends).
//
// "Tokens" are processes: the user of a process is its effective uid, the owner of what it
// creates its file-system uid, its groups its effective and supplementary gids (/proc).
// Failures raise the RunTime family (RunTime.h); an identity that no account or group carries
// raises "Unable to lookup name for SID" (1332).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winutil {

// SID_NAME_USE values.
constexpr std::uint32_t SidTypeUser = 1;
constexpr std::uint32_t SidTypeGroup = 2;
constexpr std::uint32_t SidTypeAlias = 4;
constexpr std::uint32_t SidTypeWellKnownGroup = 5;
constexpr std::uint32_t SidTypeUnknown = 8;

constexpr std::uint64_t SECURITY_WORLD_SID_AUTHORITY = 1;
constexpr std::uint64_t SECURITY_NT_AUTHORITY = 5;
constexpr std::uint64_t SECURITY_UNIX_AUTHORITY = 22;

class VSID {
 public:
  VSID() = default;
  // Authority form: 1 to 15 sub-authorities, else "Unable to allocate and initialize sid" (87).
  VSID(std::uint64_t authority, const std::vector<std::uint32_t>& subAuthorities);
  // Relative form: the machine's account domain plus the relative identifier (a uid here).
  // Only the local machine is known: another server raises "Unable to get the domain (<server>)
  // SID" (53).
  VSID(const char* server, std::uint32_t rid);
  // The account (or group) of that name; "Unable to lookup SID for name <name>" (1332) when
  // nothing carries it.
  VSID(const char* domain, const std::string& accountName);

  // The identity of an account or a group by number (the table's SID where it has one).
  static VSID fromUid(uid_t uid);
  static VSID fromGid(gid_t gid);
  // "S-1-..." text; anything else raises "Invalid sid" (1337).
  static VSID fromString(const std::string& text);

  // Replaces the SID with a copy of raw (empty: the VSID holds nothing); names are cleared.
  // Bytes that are no valid SID raise "Invalid sid" (1337).
  void assign(const std::vector<std::uint8_t>& raw);
  // The SID and the two names as given.
  void set(const std::string& domain, const std::string& name,
           const std::vector<std::uint8_t>& raw);
  void clear();

  bool empty() const { return sid_.empty(); }
  const std::vector<std::uint8_t>& bytes() const { return sid_; }
  std::uint64_t authority() const;
  std::vector<std::uint32_t> subAuthorities() const;

  // The account or group behind the SID: true and the number when it names one.
  bool toUid(uid_t& uid) const;
  bool toGid(gid_t& gid) const;

  // Whether an account, a group or the table names the SID.
  bool isMapped() const;
  // Fills name, domain and use; "Unable to lookup name for SID" (1332) when unmapped.
  void lookupNames(const char* systemName = nullptr);
  // Looked up first while empty (so an unmapped SID raises on every call).
  std::string accountName();
  std::string accountDomain();
  std::uint32_t use() const { return use_; }
  // "<domain>\<name>" when mapped, else toString().
  std::string displayName();
  // "S-1-<authority>-<sub>-..." (authorities above 32 bits in hexadecimal, "0x...").
  std::string toString() const;

  // Looks the name up in the given domain (or the machine's when empty), then in "BUILTIN",
  // then in "NT AUTHORITY"; an account comes before a group of the same name. False when
  // nothing is found, or with mustFind "Unable to lookup SID for name <name>" (1332).
  bool lookupAccount(const char* domain, const std::string& accountName, bool mustFind);

  // The effective uid of a process (0: this one), and the file-system uid it creates files as.
  static VSID tokenUser(pid_t pid = 0);
  static VSID tokenOwner(pid_t pid = 0);
  // The calling thread's user.
  static VSID currentUser();

  static VSID localSystem();
  static VSID builtinAdministrators();
  static VSID builtinUsers();
  static VSID builtinGuests();
  static VSID world();
  static VSID administrator();
  static VSID system() { return localSystem(); }
  static VSID admins() { return builtinAdministrators(); }
  static VSID everyone() { return world(); }
  static std::string builtinDomainName();
  static std::string ntAuthorityName();

  // Whether the account's own groups (primary and supplementary, no nesting) include the group
  // of exactly that name (case-sensitive). An unknown account is no member.
  static bool isGroupMember(const std::string& group, const std::string& user);

  bool operator==(const VSID& other) const { return sid_ == other.sid_; }
  bool operator!=(const VSID& other) const { return !(*this == other); }

 private:
  std::vector<std::uint8_t> sid_;
  std::string name_;
  std::string domain_;
  std::uint32_t use_ = SidTypeUnknown;
};

// An owned SID under its other name (VSID copies its bytes and frees them itself).
using OwnedSid = VSID;

// The machine's account-domain name (the host name), kept after the first call.
std::string getAccountDomainName();

// One group of a process and its attributes (SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT |
// SE_GROUP_MANDATORY for every group here).
struct TokenGroup {
  VSID sid;
  std::uint32_t attributes;
};
constexpr std::uint32_t SE_GROUP_MANDATORY = 0x1;
constexpr std::uint32_t SE_GROUP_ENABLED_BY_DEFAULT = 0x2;
constexpr std::uint32_t SE_GROUP_ENABLED = 0x4;
constexpr std::uint32_t SE_GROUP_USE_FOR_DENY_ONLY = 0x10;

// The effective and supplementary groups of a process (0: the calling thread), without
// repeats. A process that cannot be read raises "Unable to open process token" (its error).
std::vector<TokenGroup> getProcessTokenGroups(pid_t pid = 0);
// Whether the groups hold Administrators (gid 0).
bool isAdminToken(pid_t pid = 0);
// 0 administrator (Administrators), 1 user (Users, or neither), 2 guest (Guests only).
int getTokenAccountType(pid_t pid = 0);

}  // namespace winutil
