/*
 * Keeps access lists as ordered entries in the Windows byte layout and translates them to and from
 * Linux file modes and POSIX ACLs. An Ace holds its own raw bytes; an Acl holds Aces sorted by
 * rank together with a byte capacity that must cover them. Reading a file turns its ACL entries,
 * or its mode bits, into allowed ACEs, while writing first folds the ACEs into allow and deny bits
 * per SID and then emits a mode or an extended attribute. The transformations in between work on
 * copies and return new lists. Ownership changes and privilege checks rest on the calling thread's
 * Linux capabilities, which must be enabled before the call that needs them.
 */
#include "winutil/Acl.h"

#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace winutil {
namespace {

// The capacity an empty list starts with. It includes the 8-byte list header, so 260 bytes are
// left for ACEs.
constexpr std::size_t kNewAclSize = 268;
constexpr std::size_t kMaxAclSize = 65532;  // a 16-bit size, kept a multiple of 4
constexpr std::uint32_t kNoSuchPrivilege = 1313;
constexpr std::uint32_t kNotAllAssigned = 1300;

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. The
// casts come before the shifts so that a high top byte is not shifted into the sign bit of an int.
std::uint32_t read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void write32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void write16(std::uint8_t* p, std::size_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool isPlainType(std::uint8_t type) { return type <= SYSTEM_ALARM_ACE_TYPE; }
bool isObjectType(std::uint8_t type) {
  return type >= ACCESS_ALLOWED_OBJECT_ACE_TYPE && type <= SYSTEM_ALARM_OBJECT_ACE_TYPE;
}
// Gives the number of bytes in front of the SID: 8 for the header and mask, or 44 once 4 bytes of
// object flags and two 16-byte GUIDs are added. It raises for every other type, so callers also
// use it as the check that a type is supported.
std::size_t fixedSizeOf(std::uint8_t type) {
  if (isPlainType(type)) return 8;
  if (isObjectType(type)) return 44;
  RunTime::throwException("Unsupported ACE type (%d)", 0, static_cast<int>(type));
}

std::string shown(const std::string& name) { return VFileName::stripLongPathPrefix(name); }

}  // namespace

// ---- Ace -------------------------------------------------------------------------------------

Ace::Ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, const VSID& sid) {
  // Computed first, so an unsupported type is refused before any bytes are laid out.
  const std::size_t fixed = fixedSizeOf(type);
  if (sid.empty()) RunTime::throwException("Invalid sid", 1337);
  // For an object type this leaves bytes 8 to 43 zero; the object constructor fills them
  // afterwards.
  bytes_.assign(fixed, 0);
  bytes_.insert(bytes_.end(), sid.bytes().begin(), sid.bytes().end());
  bytes_[0] = type;
  bytes_[1] = flags;
  // The size field counts the whole ACE: a plain type with a 12-byte SID gives 8 + 12 = 20.
  write16(&bytes_[2], bytes_.size());
  write32(&bytes_[4], mask);
}

Ace::Ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, std::uint32_t objectFlags,
         const Guid& objectType, const Guid& inheritedObjectType, const VSID& sid) {
  // Only plain types are refused here; a type that is neither plain nor object is refused by the
  // constructor called next.
  if (isPlainType(type)) RunTime::throwException("Not object type ACE", 0);
  *this = Ace(type, flags, mask, sid);
  write32(&bytes_[8], objectFlags);
  std::copy(objectType.begin(), objectType.end(), bytes_.begin() + 12);
  std::copy(inheritedObjectType.begin(), inheritedObjectType.end(), bytes_.begin() + 28);
}

// Copies one ACE out of a longer buffer, where size is what is left of that buffer. The checks go
// from the outside in, each making the next read possible: 4 bytes for type and size, then the
// fixed part plus the 8-byte SID head, then the sub-authorities that head announces.
Ace Ace::fromBytes(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 4) RunTime::throwException("Invalid ACE", 13);
  const std::size_t fixed = fixedSizeOf(data[0]);
  const std::size_t aceSize = read16(data + 2);
  if (aceSize > size || aceSize < fixed + 8) RunTime::throwException("Invalid ACE", 13);
  const std::uint8_t count = data[fixed + 1];
  // The SID must have revision 1 and 1 to 15 sub-authorities of 4 bytes. A plain ACE with two of
  // them needs at least 8 + 8 + 8 = 24 bytes; a larger announced size is accepted and the extra
  // bytes stay in the ACE.
  if (data[fixed] != 1 || count < 1 || count > 15 || fixed + 8 + 4u * count > aceSize) {
    RunTime::throwException("Invalid ACE", 13);
  }
  Ace ace;
  ace.bytes_.assign(data, data + aceSize);
  return ace;
}

std::size_t Ace::fixedSize() const { return fixedSizeOf(type()); }

std::uint32_t Ace::mask() const { return read32(&bytes_[4]); }

void Ace::setMask(std::uint32_t mask) { write32(&bytes_[4], mask); }

VSID Ace::sid() const {
  const std::size_t at = fixedSize();
  // The length comes from the SID's own sub-authority count and not from the ACE's size, so bytes
  // trailing the SID never become part of it.
  const std::size_t length = 8u + 4u * bytes_[at + 1];
  VSID sid;
  sid.assign(std::vector<std::uint8_t>(bytes_.begin() + at, bytes_.begin() + at + length));
  return sid;
}

std::uint32_t Ace::objectFlags() const {
  if (!isObjectType(type())) RunTime::throwException("Not X_X_OBJECT_ACE_TYPE", 0);
  return read32(&bytes_[8]);
}

Guid Ace::objectType() const {
  if (!isObjectType(type())) RunTime::throwException("Not X_X_OBJECT_ACE_TYPE", 0);
  Guid g{};
  std::copy(bytes_.begin() + 12, bytes_.begin() + 28, g.begin());
  return g;
}

Guid Ace::inheritedObjectType() const {
  if (!isObjectType(type())) RunTime::throwException("Not X_X_OBJECT_ACE_TYPE", 0);
  Guid g{};
  std::copy(bytes_.begin() + 28, bytes_.begin() + 44, g.begin());
  return g;
}

// The sort key of the canonical order: explicit ACEs give 0 to 3, denied before allowed and plain
// before object, and inherited ones the same plus 4. An inherited denied ACE is 4 and so sorts
// after an explicit allowed one, which is 2. Types that neither allow nor deny give -1, which
// canonicalIndex refuses.
int Ace::rank() const {
  int base;
  switch (type()) {
    case ACCESS_DENIED_ACE_TYPE:
      base = 0;
      break;
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
      base = 1;
      break;
    case ACCESS_ALLOWED_ACE_TYPE:
      base = 2;
      break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      base = 3;
      break;
    default:
      return -1;
  }
  return base + ((flags() & INHERITED_ACE) != 0 ? 4 : 0);
}

// The ordering behind the maps in mergeAceFlags and mergeAceMasks. Those set one field to zero
// first, so ACEs that differ only in that field fall on the same key.
bool Ace::operator<(const Ace& other) const {
  if (type() != other.type()) return type() < other.type();
  const std::size_t fixed = fixedSize();
  // The types are equal by now, so both fixed parts have the same length and one comparison covers
  // flags, size, mask and any object fields.
  const int c = std::memcmp(bytes_.data(), other.bytes_.data(), fixed);
  if (c != 0) return c < 0;
  const VSID a = sid();
  const VSID b = other.sid();
  if (a.bytes().size() != b.bytes().size()) return a.bytes().size() < b.bytes().size();
  return a.bytes() < b.bytes();
}

bool aceEquals(const Ace& a, const Ace& b) {
  // Called only for the exception: an unsupported type on either side raises, even when the types
  // differ and the answer would be false.
  fixedSizeOf(a.type());
  fixedSizeOf(b.type());
  if (a.type() != b.type()) return false;
  const std::size_t fixed = fixedSizeOf(a.type());
  // Flags and mask are in the compared part, so two ACEs for one SID with different rights are not
  // equal and may both stand in a list.
  return std::equal(a.bytes().begin(), a.bytes().begin() + fixed, b.bytes().begin()) &&
         aceSid(a) == aceSid(b);
}

// ---- Acl -------------------------------------------------------------------------------------

Acl::Acl() { reset(); }

// Accepts list revisions 2 to 4, though bytes() writes 2 whatever was read. The ACEs keep the
// order they have in the layout, because nothing is sorted here.
Acl Acl::fromBytes(const std::vector<std::uint8_t>& layout) {
  if (layout.size() < 8 || layout[0] < 2 || layout[0] > 4) {
    RunTime::throwException("Unable to get ACL ACE", 13);
  }
  const std::size_t size = read16(&layout[2]);
  const std::size_t count = read16(&layout[4]);
  if (size < 8 || size > layout.size()) RunTime::throwException("Unable to get ACL ACE", 13);
  Acl acl;
  acl.aces_.clear();
  // The announced size becomes the capacity, so free space in the layout is kept; bytes of the
  // vector past that size are ignored.
  acl.capacity_ = size;
  std::size_t at = 8;
  for (std::size_t i = 0; i < count; ++i) {
    // Guards the access to layout[at] when the header announces more ACEs than fit. Passing size -
    // at then keeps the last ACE from running past the list's end.
    if (at >= size) RunTime::throwException("Unable to get ACL ACE", 13);
    acl.aces_.push_back(Ace::fromBytes(&layout[at], size - at));
    at += acl.aces_.back().size();
  }
  return acl;
}

std::vector<std::uint8_t> Acl::bytes() const {
  std::vector<std::uint8_t> out(8, 0);
  out[0] = 2;
  write16(&out[2], capacity_);
  write16(&out[4], aces_.size());
  for (const Ace& ace : aces_) out.insert(out.end(), ace.bytes().begin(), ace.bytes().end());
  // Unused capacity is written as zero bytes, so that the layout is as long as the size field
  // says.
  out.resize(std::max(out.size(), capacity_), 0);
  return out;
}

std::size_t Acl::bytesInUse() const {
  std::size_t used = 8;
  for (const Ace& ace : aces_) used += ace.size();
  return used;
}

void Acl::reset() {
  aces_.clear();
  capacity_ = kNewAclSize;
}

void Acl::assign(const Acl& source) {
  const std::vector<Ace> held = source.aces_;  // source may be this
  // The capacity never shrinks, and since it is at least the source's, the ACEs merged below fit
  // without a reserve.
  capacity_ = std::max(capacity_, source.capacity_);
  aces_.clear();
  // Inserting through mergeAces puts the ACEs in canonical order even if the source was not, and
  // raises for a type without a rank.
  Acl from;
  from.aces_ = held;
  mergeAces(from);
}

std::size_t Acl::requiredSize(const Acl* other, const std::vector<Ace>& items) const {
  // An upper bound rather than the exact need: the other list's header is counted too, and 8 bytes
  // are added. An empty list and one 20-byte ACE give 8 + 8 + 20 = 36, while 28 would be used.
  std::size_t need = bytesInUse() + (other != nullptr ? other->bytesInUse() : 0) + 8;
  for (const Ace& item : items) need += item.size();
  return need;
}

// Makes room before an insertion. Items are counted even if addAces will later skip them as
// duplicates, so the limit can be reached by a call that would add little.
void Acl::reserve(const Acl* other, const std::vector<Ace>& items) {
  const std::size_t need = requiredSize(other, items);
  if (capacity_ >= need) return;
  if (need > kMaxAclSize) RunTime::throwException("Unable to add ACE to ACL", 122);
  Acl grown;
  // Doubling keeps repeated additions from growing the list each time: a need of 300 gives 600.
  // The new list is built apart and moved in at the end, so an exception leaves this one as it
  // was.
  grown.capacity_ = std::min(need * 2, kMaxAclSize);
  grown.aces_.clear();
  grown.mergeAces(*this);
  *this = std::move(grown);
}

// Inserts without looking for duplicates and without growing, so the caller must have reserved
// enough. If it raises midway, the ACEs inserted before that stay in the list.
void Acl::mergeAces(const Acl& source) {
  const std::vector<Ace> items = source.aces_;  // source may be this
  for (const Ace& ace : items) {
    const std::size_t at = canonicalIndex(ace);
    if (bytesInUse() + ace.size() > capacity_) {
      RunTime::throwException("Unable to add ACE to ACL", 122);
    }
    aces_.insert(aces_.begin() + static_cast<std::ptrdiff_t>(at), ace);
  }
}

void Acl::addAces(const std::vector<Ace>& items) {
  reserve(nullptr, items);
  for (const Ace& item : items) {
    // The search covers ACEs inserted earlier in this same loop, so an item given twice is added
    // once.
    if (findAce(item, 0) >= 0) continue;
    const std::size_t at = canonicalIndex(item);
    if (bytesInUse() + item.size() > capacity_) {
      RunTime::throwException("Unable to add ACE to ACL", 122);
    }
    aces_.insert(aces_.begin() + static_cast<std::ptrdiff_t>(at), item);
  }
}

// Starting at an index lets a caller continue behind an earlier match. A start at or past the end
// simply finds nothing and gives -1.
int Acl::findAce(const Ace& item, std::size_t start) const {
  for (std::size_t i = start; i < aces_.size(); ++i) {
    if (aceEquals(item, aces_[i])) return static_cast<int>(i);
  }
  return -1;
}

int Acl::findAceBySid(const VSID& sid, std::size_t start) const {
  for (std::size_t i = start; i < aces_.size(); ++i) {
    if (aces_[i].sid() == sid) return static_cast<int>(i);
  }
  return -1;
}

Ace Acl::aceAt(std::size_t index) const {
  if (index >= aces_.size()) {
    RunTime::throwException("Unable to get ACL ACE (%d)", win32::ERROR_INVALID_PARAMETER,
                            static_cast<int>(index));
  }
  return aces_[index];
}

// Finds the first position whose rank is not lower, so a new ACE lands in front of those of its
// own rank. With ranks 0, 2, 2, 6 in the list, rank 2 goes to index 1 and rank 4 to index 3. This
// relies on the list being in canonical order already.
std::size_t Acl::canonicalIndex(const Ace& ace) const {
  const int rank = ace.rank();
  if (rank < 0) RunTime::throwException("Invalid ACE type", win32::ERROR_INVALID_PARAMETER);
  for (std::size_t i = 0; i < aces_.size(); ++i) {
    const int held = aces_[i].rank();
    if (held < 0) {
      RunTime::throwException("Unsupported ACE type in ACL", win32::ERROR_INVALID_PARAMETER);
    }
    if (held >= rank) return i;
  }
  return aces_.size();
}

void Acl::removeAt(std::size_t index) {
  if (index >= aces_.size()) {
    RunTime::throwException("Unable to delete ACL ACE (%d)", win32::ERROR_INVALID_PARAMETER,
                            static_cast<int>(index));
  }
  aces_.erase(aces_.begin() + static_cast<std::ptrdiff_t>(index));
}

// An ACE present in both lists appears twice in the result, because mergeAces does not compare.
// The reserve must come before the merge, which cannot grow the list.
Acl Acl::unionWith(const Acl& other) const {
  Acl result;
  result.assign(*this);
  result.reserve(&other, {});
  result.mergeAces(other);
  return result;
}

Acl Acl::fromAces(const Ace& a, const Ace& b) {
  Acl acl;
  // Two equal ACEs give a list with one.
  acl.addAces({a, b});
  return acl;
}

Acl Acl::withAce(const Acl& acl, const Ace& ace) {
  Acl copy = acl;
  copy.addAces({ace});
  return copy;
}

// ---- transformations -------------------------------------------------------------------------

std::uint32_t mapFileGenericRights(std::uint32_t mask) {
  // Drops the four generic bits at the top and replaces each by the file rights it stands for; the
  // other bits pass through. 0x80000001 becomes FILE_GENERIC_READ with bit 0x1 set.
  std::uint32_t out = mask & 0x0FFFFFFFu;
  if ((mask & 0x80000000u) != 0) out |= FILE_GENERIC_READ;
  if ((mask & 0x40000000u) != 0) out |= FILE_GENERIC_WRITE;
  if ((mask & 0x20000000u) != 0) out |= FILE_GENERIC_EXECUTE;
  if ((mask & 0x10000000u) != 0) out |= FILE_ALL_ACCESS_RIGHTS;
  return out;
}

Acl everyoneFullControlAcl() {
  Acl acl;
  acl.add(Ace(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
              GENERIC_ALL_ACCESS, VSID::world()));
  return acl;
}

// Removes the SID's ACEs from a copy, or only its denied ones, object types included. Flags are
// not looked at, so inherited ACEs go as well.
Acl removeAcesOfSid(const Acl& acl, const VSID& sid, bool deniedOnly) {
  Acl copy = acl;
  int at = copy.findAceBySid(sid, 0);
  while (at >= 0) {
    const std::uint8_t type = copy.aces()[static_cast<std::size_t>(at)].type();
    if (deniedOnly && type != ACCESS_DENIED_ACE_TYPE && type != ACCESS_DENIED_OBJECT_ACE_TYPE) {
      at = copy.findAceBySid(sid, static_cast<std::size_t>(at) + 1);
    } else {
      copy.removeAt(static_cast<std::size_t>(at));
      // The next ACE has moved into the freed place, so the search resumes at the same index;
      // stepping on would miss one of two neighbours.
      at = copy.findAceBySid(sid, static_cast<std::size_t>(at));
    }
  }
  return copy;
}

// Clears what could deny the current process: ACEs against its groups, its user, its owner and the
// local system. A denied right is subtracted from what is granted, so one left here would cancel a
// right that grantObjectAccess adds.
Acl removeDeniedAcesForToken(const Acl& acl) {
  Acl copy = acl;
  for (const TokenGroup& group : getProcessTokenGroups(0)) {
    copy = removeAcesOfSid(copy, group.sid, true);
  }
  const VSID user = VSID::tokenUser(0);
  const VSID owner = VSID::tokenOwner(0);
  copy = removeAcesOfSid(copy, user, true);
  if (owner != user) copy = removeAcesOfSid(copy, owner, true);
  return removeAcesOfSid(copy, VSID::localSystem(), true);
}

Acl removeUnmappedAces(const Acl& acl) {
  Acl copy = acl;
  std::size_t i = 0;
  while (i < copy.count()) {
    if (!copy.aces()[i].sid().isMapped()) {
      copy.removeAt(i);
    } else {
      // Advances only when the ACE stays, since a removal brings the next one to index i.
      ++i;
    }
  }
  return copy;
}

// Joins ACEs that agree in type, mapped mask, object fields and SID, and combines their flags. The
// flags must be read before they are set to zero for the key.
Acl mergeAceFlags(const Acl& acl, const MaskMapping& mapping) {
  std::map<Ace, std::uint8_t> merged;
  for (Ace ace : acl.aces()) {
    const std::uint8_t flags = ace.flags();
    ace.setFlags(0);
    if (mapping) ace.setMask(mapping(ace.mask()));
    const auto found = merged.find(ace);
    if (found == merged.end()) {
      merged.emplace(ace, flags);
      continue;
    }
    // Inherit-only survives only if both ACEs have it; otherwise one of them applies to the object
    // itself and the joined one must too. Flags 0x0B and 0x00 combine to 0x0B, and clearing 0x08
    // leaves 0x03.
    const bool bothInheritOnly =
        (found->second & INHERIT_ONLY_ACE) != 0 && (flags & INHERIT_ONLY_ACE) != 0;
    found->second = static_cast<std::uint8_t>(found->second | flags);
    if (!bothInheritOnly) found->second &= static_cast<std::uint8_t>(~INHERIT_ONLY_ACE);
  }
  Acl result;
  for (const auto& [key, flags] : merged) {
    Ace ace = key;
    ace.setFlags(flags);
    result.add(ace);
  }
  return result;
}

// Joins ACEs that agree in everything but the mask, flags included, and combines the masks: 0x1
// and 0x2 with equal flags become 0x3.
Acl mergeAceMasks(const Acl& acl, const MaskMapping& mapping) {
  std::map<Ace, std::uint32_t> merged;
  for (Ace ace : acl.aces()) {
    const std::uint32_t mask = mapping ? mapping(ace.mask()) : ace.mask();
    ace.setMask(0);
    merged[ace] |= mask;
  }
  Acl result;
  for (const auto& [key, mask] : merged) {
    Ace ace = key;
    ace.setMask(mask);
    // The joined ACE counts as explicit from here on, which moves it to the lower ranks.
    ace.setFlags(static_cast<std::uint8_t>(ace.flags() & ~INHERITED_ACE));
    result.add(ace);
  }
  return result;
}

Acl compactAcl(const Acl& acl, int objectType) {
  const MaskMapping mapping =
      objectType == SE_FILE_OBJECT ? MaskMapping(mapFileGenericRights) : MaskMapping();
  // Flags go first so that the second pass finds more equal flags. For one SID, mask 1 with flags
  // 0, mask 1 with flags 3 and mask 2 with flags 3 become masks 1 and 2 with flags 3, then a
  // single mask 3. Mapping again in the second pass changes nothing, as the generic bits are gone.
  return mergeAceMasks(mergeAceFlags(acl, mapping), mapping);
}

// ---- files -----------------------------------------------------------------------------------

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
// Entry tags of the kernel's ACL attribute. Only kUser and kGroup entries carry an id; the others
// refer to the file's owner, its group or the class as a whole.
constexpr std::uint16_t kUserObj = 0x01;
constexpr std::uint16_t kUser = 0x02;
constexpr std::uint16_t kGroupObj = 0x04;
constexpr std::uint16_t kGroup = 0x08;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOther = 0x20;

// Reduces a mask to rwx. Either write bit, 0x2 or 0x4, is enough for w, so 0x5 gives 4 + 2 = 6.
// Rights without a counterpart, such as delete alone, give 0.
unsigned bitsOf(std::uint32_t mask) {
  const std::uint32_t m = mapFileGenericRights(mask);
  return ((m & 0x1u) != 0 ? 4u : 0u) | ((m & 0x6u) != 0 ? 2u : 0u) |
         ((m & FILE_EXECUTE_ACCESS) != 0 ? 1u : 0u);
}

// The way back from bitsOf: applying that to the result gives the same three bits again. Write
// also brings the delete right, and 7 becomes full access.
std::uint32_t rightsOf(unsigned bits) {
  if (bits == 7) return FILE_ALL_ACCESS_RIGHTS;
  std::uint32_t m = 0;
  if ((bits & 4) != 0) m |= FILE_GENERIC_READ;
  if ((bits & 2) != 0) m |= FILE_GENERIC_WRITE | DELETE_ACCESS;
  if ((bits & 1) != 0) m |= FILE_GENERIC_EXECUTE;
  return m;
}

// What a DACL grants, per SID, before it is written as modes and entries.
struct Grants {
  // Keyed by the SID's raw bytes. Everyone's bits are kept apart because they count for every SID
  // that is looked up.
  std::map<std::vector<std::uint8_t>, unsigned> allow;
  std::map<std::vector<std::uint8_t>, unsigned> deny;
  unsigned everyoneAllow = 0;
  unsigned everyoneDeny = 0;

  explicit Grants(const Acl& acl) {
    const VSID world = VSID::world();
    for (const Ace& ace : acl.aces()) {
      // An inherit-only ACE affects children and not the object itself, so it must not reach the
      // mode.
      if ((ace.flags() & INHERIT_ONLY_ACE) != 0) continue;
      const bool allowed =
          ace.type() == ACCESS_ALLOWED_ACE_TYPE || ace.type() == ACCESS_ALLOWED_OBJECT_ACE_TYPE;
      const bool denied =
          ace.type() == ACCESS_DENIED_ACE_TYPE || ace.type() == ACCESS_DENIED_OBJECT_ACE_TYPE;
      if (!allowed && !denied) continue;
      const VSID sid = ace.sid();
      const unsigned bits = bitsOf(ace.mask());
      if (sid == world) {
        (allowed ? everyoneAllow : everyoneDeny) |= bits;
      } else {
        (allowed ? allow : deny)[sid.bytes()] |= bits;
      }
    }
  }
  // Allowed bits, the SID's own and everyone's, minus the denied bits of both. Allow 5, everyone 2
  // and deny 2 give 7 without 2, that is 5. The order of the ACEs plays no part.
  unsigned of(const VSID& sid) const {
    const auto a = allow.find(sid.bytes());
    const auto d = deny.find(sid.bytes());
    return ((a != allow.end() ? a->second : 0) | everyoneAllow) &
           ~((d != deny.end() ? d->second : 0) | everyoneDeny) & 7u;
  }
  unsigned other() const { return everyoneAllow & ~everyoneDeny & 7u; }
};

struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

// The file's access ACL, or its three mode classes when it has none.
std::vector<AclEntry> readEntries(const std::string& path, const struct stat& st) {
  // A 4-byte version and room for 32 entries of 8 bytes, enough for most files without a second
  // call.
  std::vector<std::uint8_t> raw(4 + 8 * 32);
  for (;;) {
    const ssize_t n = ::getxattr(path.c_str(), kAccessAcl, raw.data(), raw.size());
    if (n >= 0) {
      raw.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno == ERANGE) {
      // The attribute is larger than the buffer, so its size is asked for and the read repeated;
      // the loop covers an attribute that grows between the two calls. Any other failure, such as
      // no attribute, falls through to the mode bits.
      const ssize_t need = ::getxattr(path.c_str(), kAccessAcl, nullptr, 0);
      if (need > 0) {
        raw.resize(static_cast<std::size_t>(need));
        continue;
      }
    }
    raw.clear();
    break;
  }
  std::vector<AclEntry> entries;
  // Only version 2 with whole entries is accepted. Anything else, an empty attribute included, is
  // answered from the mode: 0750 gives 7, 5 and 0.
  if (raw.size() >= 4 && read32(raw.data()) == 2 && (raw.size() - 4) % 8 == 0) {
    for (std::size_t at = 4; at < raw.size(); at += 8) {
      entries.push_back({read16(&raw[at]), read16(&raw[at + 2]), read32(&raw[at + 4])});
    }
    return entries;
  }
  return {{kUserObj, static_cast<std::uint16_t>(st.st_mode >> 6 & 7), 0},
          {kGroupObj, static_cast<std::uint16_t>(st.st_mode >> 3 & 7), 0},
          {kOther, static_cast<std::uint16_t>(st.st_mode & 7), 0}};
}

// Writes the grants as the file's mode and access ACL; 0 or the errno of the failure.
int writeGrants(const std::string& path, const Grants& grants) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  const VSID owner = VSID::fromUid(st.st_uid);
  const VSID group = VSID::fromGid(st.st_gid);
  const VSID world = VSID::world();
  const VSID system = VSID::localSystem();
  std::map<std::uint32_t, unsigned> users;
  std::map<std::uint32_t, unsigned> groups;
  // Collects the SIDs that need an entry of their own. Owner, group and everyone are covered by
  // the mode classes, the local system gets none, and a SID that maps to neither a user nor a
  // group is left out.
  const auto named = [&](const std::vector<std::uint8_t>& bytes) {
    VSID sid;
    sid.assign(bytes);
    if (sid == owner || sid == group || sid == world || sid == system) return;
    uid_t uid = 0;
    gid_t gid = 0;
    if (sid.toUid(uid)) {
      users[uid] = grants.of(sid);
    } else if (sid.toGid(gid)) {
      groups[gid] = grants.of(sid);
    }
  };
  for (const auto& entry : grants.allow) named(entry.first);
  // SIDs that are only denied need an entry too, or they would fall under the class for others.
  // With everyone allowed 5 and a user denied 4, that user's entry is 1.
  for (const auto& entry : grants.deny) named(entry.first);
  const unsigned ownerBits = grants.of(owner);
  const unsigned groupBits = grants.of(group);
  const unsigned otherBits = grants.other();
  if (users.empty() && groups.empty()) {
    // The mask 07000 keeps the set-id and sticky bits, which the grants say nothing about.
    if (::chmod(path.c_str(), (st.st_mode & 07000) | ownerBits << 6 | groupBits << 3 | otherBits) !=
        0) {
      return errno;
    }
    // An old ACL would still grant its named entries and, while present, make the group bits of
    // the mode act as its mask. A file without one, or a file system without ACLs, is no failure.
    if (::removexattr(path.c_str(), kAccessAcl) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
      return errno;
    }
    return 0;
  }
  // The mask entry limits the owning group and all named entries, so it is the union of their bits
  // and takes nothing away: group 5 and a named user 6 give 7.
  unsigned maskBits = groupBits;
  std::vector<AclEntry> entries = {{kUserObj, static_cast<std::uint16_t>(ownerBits), 0}};
  for (const auto& [id, bits] : users) {
    entries.push_back({kUser, static_cast<std::uint16_t>(bits), id});
    maskBits |= bits;
  }
  // The kernel accepts the entries only in this order: owner, named users, group, named groups,
  // mask, others. The mask is required as soon as there is a named entry.
  entries.push_back({kGroupObj, static_cast<std::uint16_t>(groupBits), 0});
  for (const auto& [id, bits] : groups) {
    entries.push_back({kGroup, static_cast<std::uint16_t>(bits), id});
    maskBits |= bits;
  }
  entries.push_back({kMask, static_cast<std::uint16_t>(maskBits), 0});
  entries.push_back({kOther, static_cast<std::uint16_t>(otherBits), 0});
  std::vector<std::uint8_t> raw(4 + 8 * entries.size());
  write32(raw.data(), 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* at = &raw[4 + 8 * i];
    write16(at, entries[i].tag);
    write16(at + 2, entries[i].perm);
    write32(at + 4,
            entries[i].tag == kUser || entries[i].tag == kGroup ? entries[i].id : 0xFFFFFFFFu);
  }
  return ::setxattr(path.c_str(), kAccessAcl, raw.data(), raw.size(), 0) == 0 ? 0 : errno;
}

// Privileges and the capabilities that stand for them (-1: every process holds it).
struct Privilege {
  const char* name;
  int capability;
};
// Several names share one capability, so enabling one of them enables the others as well.
const Privilege kPrivileges[] = {
    {"SeTakeOwnershipPrivilege", CAP_CHOWN},
    {"SeBackupPrivilege", CAP_DAC_READ_SEARCH},
    {"SeRestorePrivilege", CAP_DAC_OVERRIDE},
    {"SeSecurityPrivilege", CAP_FOWNER},
    {"SeDebugPrivilege", CAP_SYS_PTRACE},
    {"SeShutdownPrivilege", CAP_SYS_BOOT},
    {"SeRemoteShutdownPrivilege", CAP_SYS_BOOT},
    {"SeTcbPrivilege", CAP_SETUID},
    {"SeAssignPrimaryTokenPrivilege", CAP_SETUID},
    {"SeImpersonatePrivilege", CAP_SETUID},
    {"SeIncreaseQuotaPrivilege", CAP_SYS_RESOURCE},
    {"SeSystemtimePrivilege", CAP_SYS_TIME},
    {"SeLoadDriverPrivilege", CAP_SYS_MODULE},
    {"SeIncreaseBasePriorityPrivilege", CAP_SYS_NICE},
    {"SeChangeNotifyPrivilege", -1},
};

const Privilege* findPrivilege(const std::string& name) {
  for (const Privilege& p : kPrivileges) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// The capability sets of the calling thread (pid 0 in the header), held as two 32-bit halves:
// capability 34 is bit 2 of data[1]. read() must succeed before write(), which replaces all sets;
// writing the initial zeros would give up every capability.
struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
  bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
  static std::uint32_t bit(int cap) { return 1u << (cap % 32); }
  // Tests the permitted set, which is what the thread may switch on, not what is in effect now.
  bool permitted(int cap) const { return (data[cap / 32].permitted & bit(cap)) != 0; }
  void enable(int cap) { data[cap / 32].effective |= bit(cap); }
};

}  // namespace

Acl getObjectDacl(const std::string& name, int objectType) {
  const std::string path = shown(name);
  if (objectType != SE_FILE_OBJECT) {
    RunTime::throwException("Unable to get the object (%s) security info",
                            win32::ERROR_NOT_SUPPORTED, path.c_str());
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    RunTime::throwException("Unable to get the object (%s) security info", lastError(),
                            path.c_str());
  }
  const std::vector<AclEntry> entries = readEntries(path, st);
  // Without a mask entry nothing is limited.
  unsigned mask = 7;
  for (const AclEntry& e : entries) {
    if (e.tag == kMask) mask = e.perm & 7u;
  }
  std::vector<Ace> aces;
  for (const AclEntry& e : entries) {
    unsigned bits = e.perm & 7u;
    // Applies the mask as the kernel does, to named entries and the owning group but not to the
    // owner or others. A user entry of 6 under a mask of 4 is reported as 4.
    if (e.tag == kUser || e.tag == kGroupObj || e.tag == kGroup) bits &= mask;
    // An entry left without bits produces no ACE; denied ACEs are never produced here.
    if (bits == 0 || e.tag == kMask) continue;
    VSID sid;
    switch (e.tag) {
      case kUserObj:
        sid = VSID::fromUid(st.st_uid);
        break;
      case kUser:
        sid = VSID::fromUid(e.id);
        break;
      case kGroupObj:
        sid = VSID::fromGid(st.st_gid);
        break;
      case kGroup:
        sid = VSID::fromGid(e.id);
        break;
      default:
        sid = VSID::world();
    }
    aces.emplace_back(ACCESS_ALLOWED_ACE_TYPE, 0, rightsOf(bits), sid);
  }
  // Each goes in front of its rank: added last to first, they read in the file's order.
  Acl acl;
  for (auto it = aces.rbegin(); it != aces.rend(); ++it) acl.add(*it);
  return acl;
}

void setObjectDacl(const std::string& name, int objectType, const Acl& acl) {
  const std::string path = shown(name);
  if (objectType != SE_FILE_OBJECT) {
    RunTime::throwException("Unable to set the object (%s) security info",
                            win32::ERROR_NOT_SUPPORTED, path.c_str());
  }
  // ACEs whose SID has no account are dropped before the bits are collected, so they neither grant
  // nor deny anything.
  const Grants grants(removeUnmappedAces(acl));
  int error = writeGrants(path, grants);
  if (error == EPERM || error == EACCES) {
    // Changing mode or ACL needs ownership, so a refusal leads to one more try as owner.
    // writeGrants reads the file's owner afresh, so the owner bits are then worked out for the new
    // owner. If the ownership cannot be taken, that exception reaches the caller.
    takeOwnership(path, objectType);
    error = writeGrants(path, grants);
  }
  if (error != 0) {
    RunTime::throwException("Unable to set the object (%s) security info", win32FromErrno(error),
                            path.c_str());
  }
}

void takeOwnership(const std::string& name, int objectType) {
  const std::string path = shown(name);
  if (objectType != SE_FILE_OBJECT) {
    RunTime::throwException("Unable to set the object (%s) owner", win32::ERROR_NOT_SUPPORTED,
                            path.c_str());
  }
  // Asked first because enablePrivilege raises when the capability is not permitted. Without it
  // chown is still tried and decides by its own rules.
  if (hasPrivilege("SeTakeOwnershipPrivilege")) enablePrivilege("SeTakeOwnershipPrivilege");
  uid_t owner = 0;
  VSID::tokenOwner(0).toUid(owner);
  // A group of -1 leaves the file's group unchanged.
  if (::chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
    RunTime::throwException("Unable to set the object (%s) owner", lastError(), path.c_str());
  }
}

void grantObjectAccess(const std::string& name, int objectType, std::uint32_t mask) {
  // Comes first, because the later change of the DACL needs ownership.
  takeOwnership(name, objectType);
  const VSID owner = VSID::tokenOwner(0);
  // The existing rights are kept in compacted form, without the denials that would cancel the new
  // grant.
  const Acl cleaned =
      removeDeniedAcesForToken(compactAcl(getObjectDacl(name, objectType), objectType));
  Acl dacl;
  dacl.addAces(
      {Ace(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, mask, owner),
       Ace(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, mask,
           VSID::localSystem())});
  // addAces skips an ACE equal to one of the two new ones; the rest is placed by rank.
  dacl.addAces(cleaned.aces());
  setObjectDacl(name, objectType, dacl);
}

// Puts a permitted capability into effect for the calling thread. An unknown name and a capability
// that is not permitted both raise, while a privilege without a capability needs nothing done.
void enablePrivilege(const std::string& privilege) {
  const Privilege* p = findPrivilege(privilege);
  if (p == nullptr) {
    RunTime::throwException("Unable to find privilege (%s)", kNoSuchPrivilege, privilege.c_str());
  }
  if (p->capability < 0) return;
  Capabilities caps;
  if (!caps.read() || !caps.permitted(p->capability)) {
    RunTime::throwException("Unable to adjust privilege (%s)", kNotAllAssigned, privilege.c_str());
  }
  caps.enable(p->capability);
  if (!caps.write()) {
    RunTime::throwException("Unable to adjust privilege (%s)", lastError(), privilege.c_str());
  }
}

// True means that the privilege could be enabled, not that it is; enablePrivilege must still be
// called before relying on it. An unknown name raises instead of giving false.
bool hasPrivilege(const std::string& privilege) {
  const Privilege* p = findPrivilege(privilege);
  if (p == nullptr) {
    RunTime::throwException("The privilege (%s) is not found", kNoSuchPrivilege, privilege.c_str());
  }
  if (p->capability < 0) return true;
  Capabilities caps;
  if (!caps.read()) RunTime::throwException("Unable to get token privileges", lastError());
  return caps.permitted(p->capability);
}

// Accepted and without effect, like the window station call below, so callers need no special
// case.
void grantDesktopAccess(const VSID& /*sid*/) {}

void grantWindowStationAccess(const std::string& /*station*/, const VSID& /*sid*/) {}

// ---- explicit access -------------------------------------------------------------------------

ExplicitAccessList operator+(const ExplicitAccessList& a, const ExplicitAccessList& b) {
  // The order matters to SecurityDescriptor, where a later entry for the same SID replaces an
  // earlier one: b wins over a.
  ExplicitAccessList out = a;
  out.entries.insert(out.entries.end(), b.entries.begin(), b.entries.end());
  return out;
}

ExplicitAccessList explicitAccess(const VSID& sid, std::uint32_t mask, bool isGroup) {
  // Without an explicit inheritance, both files and subdirectories inherit the entry.
  return explicitAccess(sid, mask, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, isGroup);
}

ExplicitAccessList explicitAccess(const VSID& sid, std::uint32_t mask, std::uint32_t inheritance,
                                  bool isGroup) {
  if (sid.empty()) RunTime::throwException("Invalid sid", 1337);
  ExplicitAccessList list;
  list.entries.push_back({sid, mask, inheritance, isGroup});
  return list;
}

SecurityDescriptor::SecurityDescriptor(const ExplicitAccessList& list, bool inheritHandle)
    : inheritHandle_(inheritHandle) {
  for (const ExplicitAccess& entry : list.entries) {
    // Everything held for the SID goes before its new ACE is added, so the last entry for a SID
    // decides alone and rights are not summed over entries.
    dacl_ = removeAcesOfSid(dacl_, entry.sid, false);
    // Only the low five bits of the inheritance value are taken over as ACE flags.
    dacl_.add(Ace(ACCESS_ALLOWED_ACE_TYPE, static_cast<std::uint8_t>(entry.inheritance & 0x1F),
                  entry.permissions, entry.sid));
  }
}

// The mode for a file the process creates itself: its token's owner, its effective group, and
// everyone. Full access for the owner and read for everyone give 0744, as the group receives
// everyone's bits. ACEs for other SIDs do not show in the result.
mode_t SecurityDescriptor::fileMode() const {
  const Grants grants(dacl_);
  return static_cast<mode_t>(grants.of(VSID::tokenOwner(0)) << 6 |
                             grants.of(VSID::fromGid(::getegid())) << 3 | grants.other());
}

}  // namespace winutil
