// Access lists: ACEs and ACLs in the standard binary layouts, kept as data, and what they mean
// for files here.
//
// An Ace is one entry's bytes: type, flags, size, access mask (and, for the object types 5-8,
// object flags and two GUIDs) followed by the SID. An Acl is an ordered list of ACEs with the
// size bookkeeping of a Win32 ACL (a new one has 268 bytes; growing doubles the size needed);
// bytes() gives the ACL layout. Placement is canonical: denied before allowed, object ACEs
// after plain ones of the same kind, inherited ones after all explicit ones, and a new ACE in
// front of those of its own rank. Audit and alarm ACEs can be held but have no rank: placing
// one, or placing anything into a list that holds one, fails with code 87.
//
// For files (SE_FILE_OBJECT) a DACL is the file's mode and POSIX access ACL: the owner, the
// owning group, named accounts and groups, and Everyone for the "other" class; rights map to
// r (FILE_READ_DATA), w (FILE_WRITE_DATA or FILE_APPEND_DATA) and x (FILE_EXECUTE). Denied ACEs
// take their rights away from the entry they name (from every entry for Everyone), ACEs that
// only pass inheritance on are not the file's own, and the system account always has access.
// Ownership changes need CAP_CHOWN. Privileges are capabilities (Acl.cpp has the table).
// Window stations and desktops have no counterpart: their grants are accepted and change
// nothing. Errors: the RunTime family (RunTime.h).
#pragma once

#include "winutil/Security.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace winutil {

constexpr std::uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr std::uint8_t ACCESS_DENIED_ACE_TYPE = 1;
constexpr std::uint8_t SYSTEM_AUDIT_ACE_TYPE = 2;
constexpr std::uint8_t SYSTEM_ALARM_ACE_TYPE = 3;
constexpr std::uint8_t ACCESS_ALLOWED_OBJECT_ACE_TYPE = 5;
constexpr std::uint8_t ACCESS_DENIED_OBJECT_ACE_TYPE = 6;
constexpr std::uint8_t SYSTEM_AUDIT_OBJECT_ACE_TYPE = 7;
constexpr std::uint8_t SYSTEM_ALARM_OBJECT_ACE_TYPE = 8;

constexpr std::uint8_t OBJECT_INHERIT_ACE = 0x1;
constexpr std::uint8_t CONTAINER_INHERIT_ACE = 0x2;
constexpr std::uint8_t NO_PROPAGATE_INHERIT_ACE = 0x4;
constexpr std::uint8_t INHERIT_ONLY_ACE = 0x8;
constexpr std::uint8_t INHERITED_ACE = 0x10;

constexpr std::uint32_t DELETE_ACCESS = 0x10000;
constexpr std::uint32_t FILE_EXECUTE_ACCESS = 0x20;
constexpr std::uint32_t FILE_WRITE_ATTRIBUTES_ACCESS = 0x100;
constexpr std::uint32_t FILE_GENERIC_READ = 0x120089;
constexpr std::uint32_t FILE_GENERIC_WRITE = 0x120116;
constexpr std::uint32_t FILE_GENERIC_EXECUTE = 0x1200A0;
constexpr std::uint32_t FILE_ALL_ACCESS_RIGHTS = 0x1F01FF;
constexpr std::uint32_t GENERIC_ALL_ACCESS = 0x10000000;

// SE_OBJECT_TYPE values this library knows.
constexpr int SE_FILE_OBJECT = 1;
constexpr int SE_WINDOW_OBJECT = 7;

using Guid = std::array<std::uint8_t, 16>;

class Ace {
 public:
  // Types 0-3 and 5-8 (the object types with zero object flags and GUIDs); any other type
  // raises "Unsupported ACE type (<type>)" (0).
  Ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, const VSID& sid);
  // Object types only; types 0-3 raise "Not object type ACE" (0).
  Ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, std::uint32_t objectFlags,
      const Guid& objectType, const Guid& inheritedObjectType, const VSID& sid);
  // A copy of the ACE at the start of data; a type outside both families, a size field that
  // does not fit the data or a damaged SID raise "Unsupported ACE type (<type>)" or "Invalid
  // ACE" (13).
  static Ace fromBytes(const std::uint8_t* data, std::size_t size);

  std::uint8_t type() const { return bytes_[0]; }
  std::uint8_t flags() const { return bytes_[1]; }
  std::uint16_t size() const { return static_cast<std::uint16_t>(bytes_.size()); }
  std::uint32_t mask() const;
  void setFlags(std::uint8_t flags) { bytes_[1] = flags; }
  void setMask(std::uint32_t mask);
  // The SID behind the fixed part (8 bytes for types 0-3, 44 for 5-8).
  VSID sid() const;
  // Object types only, else "Not X_X_OBJECT_ACE_TYPE" (0).
  std::uint32_t objectFlags() const;
  Guid objectType() const;
  Guid inheritedObjectType() const;
  // The canonical rank 0-7, or -1 for audit and alarm ACEs.
  int rank() const;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // Type, then the fixed part bytewise, then the SID's length, then its bytes.
  bool operator<(const Ace& other) const;

 private:
  Ace() = default;
  std::size_t fixedSize() const;
  std::vector<std::uint8_t> bytes_;
};

// Equal type; equal first 8 bytes (types 0-3) or 44 bytes (5-8); equal SIDs.
bool aceEquals(const Ace& a, const Ace& b);
// The ACE's SID (Ace::sid), under the name the ACL code uses.
inline VSID aceSid(const Ace& ace) { return ace.sid(); }

class Acl {
 public:
  // A new empty ACL of 268 bytes.
  Acl();
  // The ACL layout: revision, size, count and the ACEs, taken in their order. A damaged
  // layout raises "Unable to get ACL ACE" (13).
  static Acl fromBytes(const std::vector<std::uint8_t>& layout);
  std::vector<std::uint8_t> bytes() const;

  std::size_t count() const { return aces_.size(); }
  const std::vector<Ace>& aces() const { return aces_; }
  std::size_t bytesInUse() const;
  std::size_t capacity() const { return capacity_; }

  // A new empty ACL of 268 bytes.
  void reset();
  // The source's ACEs, merged in canonical order into an ACL at least as large as the source.
  void assign(const Acl& source);
  // Bytes in use here and in other, the items' sizes, plus 8.
  std::size_t requiredSize(const Acl* other, const std::vector<Ace>& items) const;
  // Grows to twice requiredSize when that does not fit (the ACEs are merged over).
  void reserve(const Acl* other, const std::vector<Ace>& items);
  // Every ACE of the source at its canonical index, repeats included (ACEs of one rank thus
  // end in reverse order).
  void mergeAces(const Acl& source);
  // Each item that is not held yet (aceEquals) at its canonical index.
  void addAces(const std::vector<Ace>& items);
  void add(const Ace& ace) { addAces({ace}); }
  // The index of the first ACE equal to the item at or after start; -1 when none.
  int findAce(const Ace& item, std::size_t start = 0) const;
  // The index of the first ACE of the SID (any type) at or after start; -1 when none.
  int findAceBySid(const VSID& sid, std::size_t start = 0) const;
  // A copy of the ACE at index; "Unable to get ACL ACE (<index>)" (87) outside.
  Ace aceAt(std::size_t index) const;
  // "Invalid ACE type" (87) when the ACE has no rank, "Unsupported ACE type in ACL" (87) when
  // a held ACE has none.
  std::size_t canonicalIndex(const Ace& ace) const;
  // "Unable to delete ACL ACE (<index>)" (87) outside.
  void removeAt(std::size_t index);
  // A new ACL with this one's ACEs and then the other's, merged.
  Acl unionWith(const Acl& other) const;
  Acl concat(const Acl& other) const { return unionWith(other); }

  static Acl fromAces(const Ace& a, const Ace& b);
  static Acl withAce(const Acl& acl, const Ace& ace);

 private:
  std::vector<Ace> aces_;
  std::size_t capacity_ = 0;
};

// The buffer form under its other name.
using AclBuffer = Acl;

// A mapping applied to an ACE's mask before ACEs are compared or merged.
using MaskMapping = std::function<std::uint32_t(std::uint32_t)>;

// Generic bits widened to the file rights they stand for, and cleared.
std::uint32_t mapFileGenericRights(std::uint32_t mask);
// One ACE: allowed, flags 3, GENERIC_ALL, Everyone.
Acl everyoneFullControlAcl();
Acl removeAcesOfSid(const Acl& acl, const VSID& sid, bool deniedOnly);
// Without the denied ACEs of the process's groups, user, owner and the system account.
Acl removeDeniedAcesForToken(const Acl& acl);
// Without the ACEs whose SID no account or group carries.
Acl removeUnmappedAces(const Acl& acl);
// ACEs that differ only in flags become one (flags ORed; INHERIT_ONLY kept only when both
// had it).
Acl mergeAceFlags(const Acl& acl, const MaskMapping& mapping = nullptr);
// ACEs that differ only in mask become one (masks ORed, INHERITED_ACE cleared).
Acl mergeAceMasks(const Acl& acl, const MaskMapping& mapping = nullptr);
// Both merges, with the file mapping for SE_FILE_OBJECT.
Acl compactAcl(const Acl& acl, int objectType);

// The DACL of a file (links followed). "Unable to get the object (<name>) security info" with
// the error; objects other than files raise the same with 50.
Acl getObjectDacl(const std::string& name, int objectType);
// Writes the DACL as the file's mode and access ACL; access denied makes the caller take
// ownership and try once more. "Unable to set the object (<name>) security info".
void setObjectDacl(const std::string& name, int objectType, const Acl& acl);
// The caller's file-system uid becomes the owner. "Unable to set the object (<name>) owner"
// (5 without CAP_CHOWN for another account's file).
void takeOwnership(const std::string& name, int objectType);
// Ownership, then a DACL with the mask for the caller and the system account, without the
// caller's denied ACEs.
void grantObjectAccess(const std::string& name, int objectType, std::uint32_t mask);

// Raises the capability behind the privilege in the calling thread's effective set. Unknown:
// "Unable to find privilege (<name>)" (1313); not permitted: "Unable to adjust privilege
// (<name>)" (1300).
void enablePrivilege(const std::string& privilege);
// Whether the capability is in the permitted set. Unknown: "The privilege (<name>) is not
// found" (1313).
bool hasPrivilege(const std::string& privilege);

// No window stations or desktops here: accepted, nothing changes.
void grantDesktopAccess(const VSID& sid);
void grantWindowStationAccess(const std::string& station, const VSID& sid);

// One entry for a new security descriptor: SET_ACCESS of the mask for the SID.
struct ExplicitAccess {
  VSID sid;
  std::uint32_t permissions = 0;
  std::uint32_t inheritance = 0;
  bool isGroup = false;
};
class ExplicitAccessList {
 public:
  std::vector<ExplicitAccess> entries;
};
ExplicitAccessList operator+(const ExplicitAccessList& a, const ExplicitAccessList& b);
// One entry; inheritance 3 (sub-containers and objects) unless given.
ExplicitAccessList explicitAccess(const VSID& sid, std::uint32_t mask, bool isGroup);
ExplicitAccessList explicitAccess(const VSID& sid, std::uint32_t mask, std::uint32_t inheritance,
                                  bool isGroup);

// A DACL made from explicit-access entries (a later entry for a SID replaces an earlier one);
// owner and group are left to the system.
class SecurityDescriptor {
 public:
  SecurityDescriptor(const ExplicitAccessList& list, bool inheritHandle);
  const Acl& dacl() const { return dacl_; }
  bool inheritHandle() const { return inheritHandle_; }
  // The permission bits a new file or folder created by the caller gets from it.
  mode_t fileMode() const;

 private:
  Acl dacl_;
  bool inheritHandle_;
};

}  // namespace winutil
