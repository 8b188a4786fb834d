/*
 * Maps Windows security identifiers onto Unix accounts: SIDs are converted to and from uids, gids,
 * text and account names, and process ids are turned into the SIDs they stand for. A VSID holds
 * the binary SID plus a cached name, domain and use, which lookupNames and lookupAccount fill in.
 * Uid 0 and gid 0 become the well-known SYSTEM and Administrators SIDs, and a small table ties
 * further well-known SIDs to named groups. Process queries read ids from /proc, convert them with
 * fromUid and fromGid, and the administrator and account-type checks compare the resulting SIDs.
 */
#include "winutil/Security.h"

#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"
#include "winutil/Text.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace winutil {
namespace {

constexpr std::uint32_t kNoneMapped = 1332;
constexpr std::uint32_t kInvalidSid = 1337;
constexpr std::uint32_t kBadNetPath = 53;
constexpr std::uint32_t kUserSubAuthority = 1;   // S-1-22-1-<uid>
constexpr std::uint32_t kGroupSubAuthority = 2;  // S-1-22-2-<gid>

const char kBuiltin[] = "BUILTIN";
const char kNtAuthority[] = "NT AUTHORITY";

// The well-known identities and what they stand for here.
enum class Stands { Uid, Gid, GroupName, Everyone };
// One row ties a SID to its Unix meaning. Here number counts only for Uid and Gid, and group must
// be non-null for GroupName, because the lookups build a std::string from it.
struct WellKnown {
  std::uint64_t authority;
  std::vector<std::uint32_t> subs;
  const char* domain;
  const char* name;
  std::uint32_t use;
  Stands stands;
  std::uint32_t number;  // Uid, Gid
  const char* group;     // GroupName
};
const std::vector<WellKnown>& wellKnown() {
  // Built once and kept for the life of the program, so the pointers findWellKnown returns stay
  // valid.
  static const std::vector<WellKnown> table = {
      {SECURITY_NT_AUTHORITY, {18}, kNtAuthority, "SYSTEM", SidTypeWellKnownGroup, Stands::Uid, 0,
       nullptr},
      {SECURITY_NT_AUTHORITY, {32, 544}, kBuiltin, "Administrators", SidTypeAlias, Stands::Gid, 0,
       nullptr},
      {SECURITY_NT_AUTHORITY, {32, 545}, kBuiltin, "Users", SidTypeAlias, Stands::GroupName, 0,
       "users"},
      {SECURITY_NT_AUTHORITY, {32, 546}, kBuiltin, "Guests", SidTypeAlias, Stands::GroupName, 0,
       "nogroup"},
      {SECURITY_WORLD_SID_AUTHORITY, {0}, "", "Everyone", SidTypeWellKnownGroup, Stands::Everyone,
       0, nullptr},
  };
  return table;
}

const WellKnown* findWellKnown(const VSID& sid) {
  for (const WellKnown& w : wellKnown()) {
    if (sid.authority() == w.authority && sid.subAuthorities() == w.subs) return &w;
  }
  return nullptr;
}

// Binary layout: revision 1, the sub-authority count, six authority bytes with the highest first,
// then each sub-authority as four bytes with the lowest first. S-1-22-1-1000 becomes 01 02, 00 00
// 00 00 00 16, 01 00 00 00, E8 03 00 00: 16 bytes. The count must fit its byte, which the VSID
// constructor ensures by refusing more than 15.
std::vector<std::uint8_t> encode(std::uint64_t authority, const std::vector<std::uint32_t>& subs) {
  std::vector<std::uint8_t> out;
  out.reserve(8 + 4 * subs.size());
  out.push_back(1);
  out.push_back(static_cast<std::uint8_t>(subs.size()));
  for (int shift = 40; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(authority >> shift));
  }
  for (std::uint32_t s : subs) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(s >> shift));
  }
  return out;
}

// The size must agree exactly with the count byte: two sub-authorities need 8 + 4 * 2 = 16 bytes,
// and trailing bytes are refused too.
bool validSid(const std::vector<std::uint8_t>& raw) {
  return raw.size() >= 8 && raw[0] == 1 && raw[1] >= 1 && raw[1] <= 15 &&
         raw.size() == 8u + 4u * raw[1];
}

// getpwuid_r/getpwnam_r/getgrgid_r/getgrnam_r with a growing buffer; false when absent.
template <class Record, class Call>
bool lookup(Record& record, std::string& buffer, Call call) {
  buffer.resize(1024);
  for (;;) {
    Record* found = nullptr;
    const int error = call(&record, &buffer[0], buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles from 1024 bytes up to 1 MiB. Past that,
    // and on other errors, the result is the same false as for an absent entry.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr;
  }
}

bool userName(uid_t uid, std::string& name) {
  passwd pw{};
  std::string buffer;
  if (!lookup(pw, buffer, [&](passwd* r, char* b, std::size_t n, passwd** f) {
        return ::getpwuid_r(uid, r, b, n, f);
      })) {
    return false;
  }
  // The record's strings point into the local buffer, so the name has to be copied before
  // returning.
  name = pw.pw_name;
  return true;
}

bool groupName(gid_t gid, std::string& name) {
  group gr{};
  std::string buffer;
  if (!lookup(gr, buffer, [&](group* r, char* b, std::size_t n, group** f) {
        return ::getgrgid_r(gid, r, b, n, f);
      })) {
    return false;
  }
  name = gr.gr_name;
  return true;
}

bool userByName(const std::string& name, uid_t& uid, gid_t* primary = nullptr) {
  passwd pw{};
  std::string buffer;
  if (name.empty() || !lookup(pw, buffer, [&](passwd* r, char* b, std::size_t n, passwd** f) {
        return ::getpwnam_r(name.c_str(), r, b, n, f);
      })) {
    return false;
  }
  uid = pw.pw_uid;
  if (primary) *primary = pw.pw_gid;
  return true;
}

bool groupByName(const std::string& name, gid_t& gid) {
  group gr{};
  std::string buffer;
  if (name.empty() || !lookup(gr, buffer, [&](group* r, char* b, std::size_t n, group** f) {
        return ::getgrnam_r(name.c_str(), r, b, n, f);
      })) {
    return false;
  }
  gid = gr.gr_gid;
  return true;
}

// The numbers of a "Uid:" or "Gid:" line (real, effective, saved, file system), or the list of
// a "Groups:" line, of /proc/<pid>/status (0: the calling thread).
std::vector<unsigned long> statusField(pid_t pid, const std::string& field) {
  // File-system ids and groups can differ between threads, so pid 0 reads the calling thread's own
  // entry and not the one of the whole process.
  const std::string path =
      pid == 0 ? "/proc/thread-self/status" : "/proc/" + std::to_string(pid) + "/status";
  std::ifstream in(path);
  if (!in) {
    RunTime::throwException(pid == 0 ? "Unable to open a process token"
                                     : "Unable to open process token",
                            errno == ENOENT ? win32::ERROR_INVALID_PARAMETER : lastError());
  }
  for (std::string line; std::getline(in, line);) {
    // The colon is part of the match, so a longer field name with the same beginning is not taken.
    // For "Uid:", the tab-separated numbers after it parse as four values.
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream values(line.substr(field.size() + 1));
    std::vector<unsigned long> out;
    for (unsigned long v; values >> v;) out.push_back(v);
    return out;
  }
  RunTime::throwException("Unable to get token information", win32::ERROR_INVALID_DATA);
}

// Guards the cached host name in getAccountDomainName.
std::mutex gDomainLock;

}  // namespace

VSID::VSID(std::uint64_t authority, const std::vector<std::uint32_t>& subAuthorities) {
  // The limits follow from the binary form: at most 15 sub-authorities, and an authority that fits
  // in six bytes.
  if (subAuthorities.empty() || subAuthorities.size() > 15 || authority > 0xFFFFFFFFFFFFull) {
    RunTime::throwException("Unable to allocate and initialize sid",
                            win32::ERROR_INVALID_PARAMETER);
  }
  sid_ = encode(authority, subAuthorities);
}

VSID::VSID(const char* server, std::uint32_t rid) {
  // A null or empty server means this machine; another value must equal the host name exactly,
  // since only local accounts can be resolved. The rid is then taken as a uid, so rid 0 gives
  // SYSTEM.
  if (server != nullptr && *server != 0 && getAccountDomainName() != server) {
    RunTime::throwException("Unable to get the domain (%s) SID", kBadNetPath, server);
  }
  *this = fromUid(static_cast<uid_t>(rid));
}

VSID::VSID(const char* domain, const std::string& accountName) {
  lookupAccount(domain, accountName, true);
}

VSID VSID::fromUid(uid_t uid) {
  if (uid == 0) return localSystem();
  return VSID(SECURITY_UNIX_AUTHORITY, {kUserSubAuthority, static_cast<std::uint32_t>(uid)});
}

// Groups the table knows by name are resolved first, so if "users" has gid 100, gid 100 yields
// S-1-5-32-545 and not S-1-22-2-100. The membership checks rely on this, as they compare SIDs. A
// group missing from the system is passed over.
VSID VSID::fromGid(gid_t gid) {
  if (gid == 0) return builtinAdministrators();
  for (const WellKnown& w : wellKnown()) {
    gid_t known = 0;
    if (w.stands == Stands::GroupName && groupByName(w.group, known) && known == gid) {
      return VSID(w.authority, w.subs);
    }
  }
  return VSID(SECURITY_UNIX_AUTHORITY, {kGroupSubAuthority, static_cast<std::uint32_t>(gid)});
}

VSID VSID::fromString(const std::string& text) {
  // S-<revision 1>-<authority>-<sub>... with decimal numbers (a "0x" authority in hexadecimal).
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // Digits are checked by hand because strtoull would also accept leading blanks and a sign.
  // Twenty characters are enough for the largest 64-bit decimal number; errno catches what still
  // overflows.
  const auto number = [](const std::string& part, int base, std::uint64_t limit,
                         std::uint64_t& out) {
    if (part.empty() || part.size() > 20) return false;
    for (char c : part) {
      if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                       : (c >= '0' && c <= '9'))) {
        return false;
      }
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(part.c_str(), &end, base);
    if (errno != 0 || *end != 0 || v > limit) return false;
    out = v;
    return true;
  };
  std::uint64_t authority = 0;
  std::vector<std::uint32_t> subs;
  // At least four parts are "S", the revision, the authority and one sub-authority; 18 allows for
  // 15 sub-authorities. "S-1-5-32-544" splits into five.
  bool valid = parts.size() >= 4 && parts.size() <= 18 && (parts[0] == "S" || parts[0] == "s") &&
               parts[1] == "1";
  if (valid) {
    const std::string& a = parts[2];
    valid = a.size() > 2 && (a.compare(0, 2, "0x") == 0 || a.compare(0, 2, "0X") == 0)
                ? number(a.substr(2), 16, 0xFFFFFFFFFFFFull, authority)
                : number(a, 10, 0xFFFFFFFFFFFFull, authority);
  }
  for (std::size_t i = 3; valid && i < parts.size(); ++i) {
    std::uint64_t v = 0;
    valid = number(parts[i], 10, 0xFFFFFFFFull, v);
    subs.push_back(static_cast<std::uint32_t>(v));
  }
  if (!valid) RunTime::throwException("Invalid sid", kInvalidSid);
  return VSID(authority, subs);
}

void VSID::assign(const std::vector<std::uint8_t>& raw) {
  // Cached names belong to the old SID, so they go first. Empty input leaves an empty VSID without
  // an error, and malformed input throws with the object already emptied.
  clear();
  if (raw.empty()) return;
  if (!validSid(raw)) RunTime::throwException("Invalid sid", kInvalidSid);
  sid_ = raw;
}

void VSID::set(const std::string& domain, const std::string& name,
               const std::vector<std::uint8_t>& raw) {
  // This must come first, since assign clears the names. It also resets use_, which the caller has
  // to set afterwards.
  assign(raw);
  domain_ = domain;
  name_ = name;
}

void VSID::clear() {
  sid_.clear();
  name_.clear();
  domain_.clear();
  use_ = SidTypeUnknown;
}

// The authority is stored highest byte first, unlike the sub-authorities. An empty SID gives 0.
std::uint64_t VSID::authority() const {
  if (sid_.size() < 8) return 0;
  std::uint64_t a = 0;
  for (int i = 2; i < 8; ++i) a = a << 8 | sid_[i];
  return a;
}

std::vector<std::uint32_t> VSID::subAuthorities() const {
  std::vector<std::uint32_t> subs;
  for (std::size_t at = 8; at + 4 <= sid_.size(); at += 4) {
    // The top byte is widened to unsigned before the shift, since a value of 128 or more would
    // otherwise run into the sign bit of an int.
    subs.push_back(static_cast<std::uint32_t>(sid_[at]) | sid_[at + 1] << 8 | sid_[at + 2] << 16 |
                   static_cast<std::uint32_t>(sid_[at + 3]) << 24);
  }
  return subs;
}

// A well-known SID is decided by the table alone: SYSTEM gives uid 0, while Administrators or
// Everyone give false. Otherwise only S-1-22-1-<uid> matches. On false, uid is left as it was.
bool VSID::toUid(uid_t& uid) const {
  if (const WellKnown* w = findWellKnown(*this)) {
    if (w->stands != Stands::Uid) return false;
    uid = w->number;
    return true;
  }
  const std::vector<std::uint32_t> subs = subAuthorities();
  if (authority() != SECURITY_UNIX_AUTHORITY || subs.size() != 2 || subs[0] != kUserSubAuthority) {
    return false;
  }
  uid = subs[1];
  return true;
}

// Named groups are looked up in the group database on each call, so the answer for Users or Guests
// depends on the group existing now.
bool VSID::toGid(gid_t& gid) const {
  if (const WellKnown* w = findWellKnown(*this)) {
    if (w->stands == Stands::Gid) {
      gid = w->number;
      return true;
    }
    return w->stands == Stands::GroupName && groupByName(w->group, gid);
  }
  const std::vector<std::uint32_t> subs = subAuthorities();
  if (authority() != SECURITY_UNIX_AUTHORITY || subs.size() != 2 ||
      subs[0] != kGroupSubAuthority) {
    return false;
  }
  gid = subs[1];
  return true;
}

bool VSID::isMapped() const {
  // The copy carries only the SID, which forces a fresh lookup past any cached name and leaves
  // this object unchanged. Errors other than NoneMappedException reach the caller.
  VSID copy;
  copy.sid_ = sid_;
  try {
    copy.lookupNames();
    return true;
  } catch (const RunTime::NoneMappedException&) {
    return false;
  }
}

// Results are gathered in locals and stored only at the end, so a failed lookup leaves the earlier
// name, domain and use in place. A numeric SID whose uid or gid has no database entry fails as
// well.
void VSID::lookupNames(const char* /*systemName*/) {
  std::string name;
  std::string domain;
  std::uint32_t use = SidTypeUnknown;
  uid_t uid = 0;
  gid_t gid = 0;
  if (const WellKnown* w = findWellKnown(*this)) {
    name = w->name;
    domain = w->domain;
    use = w->use;
    // A group that stands for a named group exists only when that group does.
    if (w->stands == Stands::GroupName && !groupByName(w->group, gid)) name.clear();
  } else if (toUid(uid) && userName(uid, name)) {
    domain = getAccountDomainName();
    use = SidTypeUser;
  } else if (toGid(gid) && groupName(gid, name)) {
    domain = getAccountDomainName();
    use = SidTypeGroup;
  }
  if (name.empty()) RunTime::throwException("Unable to lookup name for SID", kNoneMapped);
  name_ = name;
  domain_ = domain;
  use_ = use;
}

std::string VSID::accountName() {
  if (name_.empty()) lookupNames();
  return name_;
}

std::string VSID::accountDomain() {
  // Everyone has an empty domain even when resolved, so the name is tested too; otherwise each
  // call would look it up again.
  if (domain_.empty() && name_.empty()) lookupNames();
  return domain_;
}

std::string VSID::displayName() {
  // An unmapped SID is shown in its S-1-... form; an empty one makes toString throw. Mapped ones
  // read like HOST\alice, or just the name when the domain is empty.
  if (!isMapped()) return toString();
  const std::string name = accountName();
  const std::string domain = accountDomain();
  return domain.empty() ? name : domain + "\\" + name;
}

std::string VSID::toString() const {
  if (sid_.empty()) RunTime::throwException("Unable to convert a SID to it's string form", 87);
  const std::uint64_t a = authority();
  // Authorities beyond 32 bits are written in hexadecimal with 12 digits, which fromString accepts
  // back: 0x100000000 becomes S-1-0x000100000000.
  std::string text = a > 0xFFFFFFFFull ? formatString("S-1-0x%012" PRIX64, a)
                                       : formatString("S-1-%" PRIu64, a);
  for (std::uint32_t s : subAuthorities()) text += formatString("-%" PRIu32, s);
  return text;
}

// Clears the object first, so a failed search leaves it empty whether it throws or returns false.
// Names and domains are compared with exact case.
bool VSID::lookupAccount(const char* domain, const std::string& accountName, bool mustFind) {
  clear();
  const std::string machine = getAccountDomainName();
  const std::string given = domain != nullptr && *domain != 0 ? domain : machine;
  // The given domain, or the machine when none is given, is tried before the two built-in ones, so
  // with no domain a local account called "Guests" wins over the BUILTIN alias. With a foreign
  // domain the local accounts are not searched at all.
  for (const std::string& candidate : {given, builtinDomainName(), ntAuthorityName()}) {
    // The table's identities of that domain, by their names.
    for (const WellKnown& w : wellKnown()) {
      if (candidate == w.domain && accountName == w.name) {
        set(w.domain, w.name, encode(w.authority, w.subs));
        // Has to follow set, which resets use_ to unknown.
        use_ = w.use;
        return true;
      }
    }
    if (candidate != machine) continue;
    uid_t uid = 0;
    gid_t gid = 0;
    // Users are tried before groups, so a name that is both resolves to the user.
    if (userByName(accountName, uid)) {
      *this = fromUid(uid);
      lookupNames();
      // Keeps the caller's name where the SID has another one: "root" resolves to S-1-5-18, for
      // which lookupNames stores SYSTEM in NT AUTHORITY; the name becomes "root" again while the
      // domain stays.
      name_ = accountName;
      return true;
    }
    if (groupByName(accountName, gid)) {
      *this = fromGid(gid);
      lookupNames();
      name_ = accountName;
      return true;
    }
  }
  // "Everyone" belongs to no domain.
  if (accountName == "Everyone") {
    *this = world();
    lookupNames();
    return true;
  }
  if (mustFind) {
    RunTime::throwException("Unable to lookup SID for name %s", kNoneMapped, accountName.c_str());
  }
  return false;
}

VSID VSID::tokenUser(pid_t pid) {
  const std::vector<unsigned long> uids = statusField(pid, "Uid");
  if (uids.size() < 4) RunTime::throwException("Unable to get token information", 13);
  // Index 1 is the effective uid, which a change of the file-system identity alone does not alter.
  return fromUid(static_cast<uid_t>(uids[1]));
}

VSID VSID::tokenOwner(pid_t pid) {
  const std::vector<unsigned long> uids = statusField(pid, "Uid");
  if (uids.size() < 4) RunTime::throwException("Unable to get token information", 13);
  // Index 3 is the file-system uid, the one RunTime's impersonation changes. With "Uid: 1000 1000
  // 1000 0", tokenUser gives S-1-22-1-1000 and tokenOwner gives SYSTEM.
  return fromUid(static_cast<uid_t>(uids[3]));
}

VSID VSID::currentUser() { return fromUid(::geteuid()); }

VSID VSID::localSystem() { return VSID(SECURITY_NT_AUTHORITY, {18}); }
VSID VSID::builtinAdministrators() { return VSID(SECURITY_NT_AUTHORITY, {32, 544}); }
VSID VSID::builtinUsers() { return VSID(SECURITY_NT_AUTHORITY, {32, 545}); }
VSID VSID::builtinGuests() { return VSID(SECURITY_NT_AUTHORITY, {32, 546}); }
VSID VSID::world() { return VSID(SECURITY_WORLD_SID_AUTHORITY, {0}); }
// Written as S-1-22-1-0, which differs from the SYSTEM SID that fromUid(0) returns, although toUid
// gives 0 for both. Its name comes from the passwd entry of uid 0, not from the table.
VSID VSID::administrator() {
  return VSID(SECURITY_UNIX_AUTHORITY, {kUserSubAuthority, 0});
}
std::string VSID::builtinDomainName() { return kBuiltin; }
std::string VSID::ntAuthorityName() { return kNtAuthority; }

// Answers from the account databases, not from the groups a running process holds. The user's
// primary group counts, and an unknown user is a member of nothing.
bool VSID::isGroupMember(const std::string& group, const std::string& user) {
  uid_t uid = 0;
  gid_t primary = 0;
  if (!userByName(user, uid, &primary)) return false;
  int count = 64;
  std::vector<gid_t> groups;
  for (int attempt = 0; attempt < 8; ++attempt) {
    groups.resize(static_cast<std::size_t>(count));
    const int capacity = count;
    if (::getgrouplist(user.c_str(), primary, groups.data(), &count) >= 0) break;
    // A failed call normally leaves the needed number in count, for example 100 after a try with
    // 64. If count did not grow, doubling keeps the next attempt from repeating the same size.
    if (count <= capacity) count = capacity * 2;
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  std::string name;
  return std::any_of(groups.begin(), groups.end(),
                     [&](gid_t g) { return groupName(g, name) && name == group; });
}

std::string getAccountDomainName() {
  std::lock_guard<std::mutex> guard(gDomainLock);
  static std::string name;
  // The host name is asked for once and then reused, so a later rename is not noticed by a running
  // process.
  if (name.empty()) {
    char host[256] = {};
    // One byte less than the array is offered, so the last zero stays and a cut-off name is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) != 0) {
      RunTime::throwException("Unable to get domain name", lastError());
    }
    name = host;
  }
  return name;
}

std::vector<TokenGroup> getProcessTokenGroups(pid_t pid) {
  std::vector<unsigned long> gids;
  const std::vector<unsigned long> ids = statusField(pid, "Gid");
  // Index 1 is the effective gid; it goes first because the "Groups:" line need not contain it.
  if (ids.size() >= 2) gids.push_back(ids[1]);
  for (unsigned long g : statusField(pid, "Groups")) gids.push_back(g);
  std::vector<TokenGroup> groups;
  for (unsigned long g : gids) {
    const VSID sid = VSID::fromGid(static_cast<gid_t>(g));
    // Duplicates are dropped by SID, since the effective group is often listed among the
    // supplementary ones as well.
    if (std::none_of(groups.begin(), groups.end(),
                     [&](const TokenGroup& t) { return t.sid == sid; })) {
      groups.push_back({sid, SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED});
    }
  }
  return groups;
}

// Membership of gid 0 decides, as fromGid turns it into Administrators. Running as uid 0 without
// that group gives false.
bool isAdminToken(pid_t pid) {
  const VSID admins = VSID::builtinAdministrators();
  for (const TokenGroup& g : getProcessTokenGroups(pid)) {
    if (g.sid == admins && (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0) return true;
  }
  return false;
}

int getTokenAccountType(pid_t pid) {
  const std::vector<TokenGroup> groups = getProcessTokenGroups(pid);
  const auto has = [&](const VSID& sid) {
    return std::any_of(groups.begin(), groups.end(),
                       [&](const TokenGroup& g) { return g.sid == sid; });
  };
  // The order ranks the memberships: a process in both Administrators and Users gives 0, and 2 is
  // returned only for a guest in neither of them. With none of the three groups the result is 1,
  // as for Users.
  if (has(VSID::builtinAdministrators())) return 0;
  if (has(VSID::builtinUsers())) return 1;
  if (has(VSID::builtinGuests())) return 2;
  return 1;
}

}  // namespace winutil
