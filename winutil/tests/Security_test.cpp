// Identities of accounts and groups, access lists as data, and what they do to real files, also
// from a child process that runs as uid 65534.
#include "winutil/Security.h"

#include "winutil/Acl.h"
#include "winutil/RunTime.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace winutil {
namespace {

namespace fs = std::filesystem;

// Serves as a uid and as a gid alike.
constexpr uid_t kNobody = 65534;

// The flag none is needed because an Error may carry code 0, so the code alone cannot tell a
// raised error from a quiet return.
struct Raised {
  std::string text;
  std::uint32_t code = 0;
  bool none = true;
};
// Only Error is caught. An exception of another kind goes on to the test framework and fails the
// test.
Raised raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& e) {
    return {e.what(), e.code(), false};
  }
  return {};
}

// A uid that no account carries.
uid_t unusedUid() {
  // An id must be free as a user and as a group. If the whole range is taken the result is 0,
  // which is root's id and so can never be a real answer.
  for (uid_t uid = 3999000; uid < 4000000; ++uid) {
    if (::getpwuid(uid) == nullptr && ::getgrgid(uid) == nullptr) return uid;
  }
  return 0;
}

// Runs body in a forked child as uid/gid 65534 with no other groups; its result (0 is
// success), 99 when the switch failed, 128 + signal when it died.
int asNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order is fixed: setgroups and setgid need the privilege that setuid gives away, so the
    // uid changes last.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(99);
    }
    // Stays 98 when body throws, which keeps an escaped exception apart from a failed switch (99)
    // and from the small numbers the bodies return.
    int rc = 98;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool canSwitchToNobody() { return ::geteuid() == 0 && ::getgrgid(kNobody) != nullptr; }

TEST(Sid, TextFormsRoundTrip) {
  // The samples reach the limits. An authority above 32 bits is written in hexadecimal, and the
  // last text holds 15 sub-authorities, the most a SID can have.
  for (const char* text :
       {"S-1-5-18", "S-1-5-32-544", "S-1-1-0", "S-1-22-1-1000", "S-1-22-2-65534",
        "S-1-0x123456789ABC-1", "S-1-5-21-4294967295-1-2-3-4-5-6-7-8-9-10-11-12-13"}) {
    EXPECT_EQ(VSID::fromString(text).toString(), text);
  }
  // Revision 1, two sub-authorities, then the authority 5 in six bytes with the highest first. The
  // sub-authorities follow as 32-bit values with the lowest byte first, so 544, which is 0x220,
  // ends as 0x20, 2, 0, 0.
  EXPECT_EQ(VSID::builtinAdministrators().bytes(),
            (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}));
  // Several texts are one step past a limit: 4294967296 is 2^32, 281474976710656 is 2^48, and the
  // last one has 16 sub-authorities. Signs and spaces, which common number parsers accept, are
  // refused as well.
  for (const char* bad : {"", "S-1", "S-1-5", "S-2-5-18", "X-1-5-18", "S-1-5-", "S-1--5",
                          "S-1-5-4294967296", "S-1-5-+1", "S-1-5- 1", "S-1-281474976710656-1",
                          "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
    const Raised r = raised([&] { VSID::fromString(bad); });
    EXPECT_EQ(r.text.rfind("Invalid sid: (1337)", 0), 0u) << bad << ": " << r.text;
    EXPECT_EQ(r.code, 1337u) << bad;
  }
  VSID copy;
  copy.assign(VSID::world().bytes());
  EXPECT_EQ(copy, VSID::world());
  // The second byte promises two sub-authorities, which takes 8 + 2 * 4 = 16 bytes, but only 9 are
  // given. An empty list is different: it clears the SID without an error.
  EXPECT_EQ(raised([&] { copy.assign({1, 2, 0, 0, 0, 0, 0, 5, 32}); }).code, 1337u);
  copy.assign({});
  EXPECT_TRUE(copy.empty());
}

TEST(Sid, WellKnownIdentitiesAndTheirAccounts) {
  const struct {
    VSID sid;
    const char* text;
    const char* display;
  } cases[] = {
      {VSID::localSystem(), "S-1-5-18", "NT AUTHORITY\\SYSTEM"},
      {VSID::builtinAdministrators(), "S-1-5-32-544", "BUILTIN\\Administrators"},
      {VSID::world(), "S-1-1-0", "Everyone"},
  };
  for (auto c : cases) {
    EXPECT_EQ(c.sid.toString(), c.text);
    EXPECT_EQ(c.sid.displayName(), c.display);
  }
  // Id 0 maps to the well-known identities: the user to SYSTEM, the group to Administrators. Other
  // uids get the S-1-22-1 form.
  EXPECT_EQ(VSID::fromUid(0), VSID::system());
  EXPECT_EQ(VSID::fromGid(0), VSID::admins());
  // Starts at 1 so that a result of 0 proves the call wrote it. The gid below does the same.
  uid_t uid = 1;
  ASSERT_TRUE(VSID::system().toUid(uid));
  EXPECT_EQ(uid, 0u);
  gid_t gid = 1;
  ASSERT_TRUE(VSID::admins().toGid(gid));
  EXPECT_EQ(gid, 0u);
  EXPECT_FALSE(VSID::world().toUid(uid));
  EXPECT_FALSE(VSID::world().toGid(gid));
  // A null domain means the local machine. A foreign name is refused with code 53 even though a
  // uid is given.
  EXPECT_EQ(VSID(nullptr, 0u), VSID::system());
  EXPECT_EQ(VSID(nullptr, 1000u).toString(), "S-1-22-1-1000");
  EXPECT_EQ(raised([] { VSID("elsewhere", 1000u); }).code, 53u);
}

TEST(Sid, AccountsByName) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  VSID sid(nullptr, "nobody");
  EXPECT_EQ(sid.toString(), "S-1-22-1-" + std::to_string(nobody->pw_uid));
  EXPECT_EQ(sid.accountName(), "nobody");
  EXPECT_EQ(sid.accountDomain(), getAccountDomainName());
  EXPECT_EQ(sid.use(), SidTypeUser);
  EXPECT_EQ(sid.displayName(), getAccountDomainName() + "\\nobody");
  uid_t uid = 0;
  ASSERT_TRUE(sid.toUid(uid));
  EXPECT_EQ(uid, nobody->pw_uid);

  const struct {
    const char* domain;
    const char* name;
    const char* text;  // nullptr: not found
  } cases[] = {
      {nullptr, "root", "S-1-5-18"},
      {"", "SYSTEM", "S-1-5-18"},
      {"BUILTIN", "Administrators", "S-1-5-32-544"},
      {nullptr, "Administrators", "S-1-5-32-544"},
      {nullptr, "Everyone", "S-1-1-0"},
      {"NT AUTHORITY", "nobody", nullptr},  // accounts live in the machine's domain only
      {"elsewhere", "nobody", nullptr},
      {nullptr, "NOBODY", nullptr},  // names are case-sensitive
      {nullptr, "", nullptr},
      {nullptr, "no-such-account-xyz", nullptr},
  };
  for (const auto& c : cases) {
    VSID found;
    // With false as the last argument a failed lookup is a return value. The constructor, tested
    // after the loop, raises code 1332 for the same name.
    const bool ok = found.lookupAccount(c.domain, c.name, false);
    EXPECT_EQ(ok, c.text != nullptr) << c.name;
    if (ok) {
      EXPECT_EQ(found.toString(), c.text) << c.name;
    }
  }
  const Raised r = raised([] { VSID(nullptr, "no-such-account-xyz"); });
  EXPECT_EQ(r.code, 1332u);
  EXPECT_EQ(r.text.rfind("Unable to lookup SID for name no-such-account-xyz: (1332)", 0), 0u)
      << r.text;
}

TEST(Sid, UnmappedIdentityRaisesOnEveryRequest) {
  const uid_t uid = unusedUid();
  ASSERT_NE(uid, 0u);
  VSID sid = VSID::fromUid(uid);
  EXPECT_FALSE(sid.isMapped());
  EXPECT_EQ(sid.displayName(), "S-1-22-1-" + std::to_string(uid));
  // The second round shows that a failed lookup is not remembered as an empty name that would then
  // be returned quietly.
  for (int i = 0; i < 2; ++i) {
    try {
      sid.accountName();
      ADD_FAILURE() << "no account carries it";
    } catch (const RunTime::NoneMappedException& e) {
      EXPECT_EQ(e.code(), 1332u);
      EXPECT_EQ(std::string(e.what()).rfind("Unable to lookup name for SID", 0), 0u);
    }
  }
  EXPECT_TRUE(VSID::fromGid(0).isMapped());
  // The text is well formed but belongs to no account or well-known identity, so parsing succeeds
  // and mapping does not.
  EXPECT_FALSE(VSID::fromString("S-1-5-99").isMapped());
}

TEST(Sid, ProcessesAndGroupMembership) {
  EXPECT_EQ(VSID::currentUser(), VSID::fromUid(::geteuid()));
  EXPECT_EQ(VSID::tokenUser(::getpid()), VSID::fromUid(::geteuid()));
  EXPECT_EQ(VSID::tokenOwner(0), VSID::fromUid(::geteuid()));
  // Linux process ids stay far below this number, so no process can have it.
  EXPECT_FALSE(raised([] { VSID::tokenUser(0x7ffffff0); }).none);
  const std::vector<TokenGroup> groups = getProcessTokenGroups(0);
  ASSERT_FALSE(groups.empty());
  // The effective group comes first in the list.
  EXPECT_EQ(groups[0].sid, VSID::fromGid(::getegid()));

  EXPECT_TRUE(VSID::isGroupMember("root", "root"));
  EXPECT_FALSE(VSID::isGroupMember("ROOT", "root"));
  // An unknown account is simply not a member; nothing is raised.
  EXPECT_FALSE(VSID::isGroupMember("root", "no-such-account-xyz"));
  const passwd* nobody = ::getpwnam("nobody");
  const group* primary = nobody ? ::getgrgid(nobody->pw_gid) : nullptr;
  if (primary != nullptr) {
    // The primary group counts as membership, although group entries commonly do not list such
    // accounts.
    EXPECT_TRUE(VSID::isGroupMember(primary->gr_name, "nobody"));
    EXPECT_FALSE(VSID::isGroupMember("root", "nobody"));
  }

  if (!canSwitchToNobody()) GTEST_SKIP() << "needs root to run as 65534";
  EXPECT_TRUE(isAdminToken(0));
  EXPECT_EQ(getTokenAccountType(0), 0);
  // Expectations that fail in a forked child would not reach the parent's test result, so each
  // check has its own return value and the parent compares the exit status.
  EXPECT_EQ(asNobody([] {
              if (VSID::currentUser() != VSID::fromUid(kNobody)) return 1;
              if (isAdminToken(0)) return 2;
              // nogroup stands for Guests.
              return getTokenAccountType(0) == 2 ? 0 : 3;
            }),
            0);
}

// ACEs of a few identities.
Ace allow(const VSID& sid, std::uint32_t mask = 0x1, std::uint8_t flags = 0) {
  return Ace(ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}
Ace deny(const VSID& sid, std::uint32_t mask = 0x1, std::uint8_t flags = 0) {
  return Ace(ACCESS_DENIED_ACE_TYPE, flags, mask, sid);
}
const VSID kA = VSID::fromString("S-1-22-1-1001");
const VSID kB = VSID::fromString("S-1-22-1-1002");
const VSID kC = VSID::fromString("S-1-22-1-1003");

// An ACL layout holding one audit ACE.
Acl withAudit() {
  Acl acl;
  acl.add(allow(kA));
  std::vector<std::uint8_t> layout = acl.bytes();
  // The ACL header takes 8 bytes, so byte 8 is the type of the first ACE. Changing it in the
  // layout leaves size, mask and SID as they were.
  layout[8] = SYSTEM_AUDIT_ACE_TYPE;
  return Acl::fromBytes(layout);
}

// Writes each ACE as type:flags:sid:mask in decimal, where type 0 allows and type 1 denies. An
// inherited ACE shows flag 16.
std::vector<std::string> order(const Acl& acl) {
  std::vector<std::string> out;
  for (const Ace& ace : acl.aces()) {
    out.push_back(std::to_string(ace.type()) + ":" + std::to_string(ace.flags()) + ":" +
                  ace.sid().toString() + ":" + std::to_string(ace.mask()));
  }
  return out;
}

TEST(AclData, CanonicalPlacementAndDuplicates) {
  Acl acl;
  EXPECT_EQ(acl.capacity(), 268u);
  acl.addAces({allow(kA, 1, INHERITED_ACE), allow(kB), deny(kC)});
  acl.add(allow(kC, 2));
  // Own denials come first, then own grants, then inherited ACEs, whatever the order of adding.
  // The grant for kC came last and still stands before the one for kB, because a new ACE goes to
  // the front of its rank.
  EXPECT_EQ(order(acl), (std::vector<std::string>{"1:0:S-1-22-1-1003:1", "0:0:S-1-22-1-1003:2",
                                                  "0:0:S-1-22-1-1002:1", "0:16:S-1-22-1-1001:1"}));
  acl.add(allow(kB));
  EXPECT_EQ(acl.count(), 4u) << "a held ACE is not added twice";
  EXPECT_EQ(acl.findAce(allow(kB)), 2);
  // The second argument is the index to start from. The ACE sits at index 2, so a search from 3
  // misses it and gives -1.
  EXPECT_EQ(acl.findAce(allow(kB), 3), -1);
  EXPECT_EQ(acl.findAceBySid(kC), 0);
  EXPECT_EQ(acl.findAceBySid(kC, 1), 1);
  EXPECT_EQ(acl.findAceBySid(VSID::world()), -1);

  Acl merged;
  Acl source;
  source.addAces({allow(kB), allow(kA)});
  ASSERT_EQ(source.aces()[0].sid(), kA) << "a new ACE goes in front of its rank";
  merged.mergeAces(source);
  // The source holds kA, kB. They are taken in that order and each goes to the front of its rank,
  // so kB ends first.
  EXPECT_EQ(merged.aces()[0].sid(), kB) << "ACEs of one rank end reversed";
  EXPECT_EQ(merged.aces()[1].sid(), kA);
  merged.mergeAces(source);
  EXPECT_EQ(merged.count(), 4u) << "merging keeps repeats";

  const Acl both = source.unionWith(Acl::fromAces(deny(kC), allow(kC)));
  EXPECT_EQ(both.count(), 4u);
  EXPECT_EQ(both.aces()[0].type(), ACCESS_DENIED_ACE_TYPE);
  EXPECT_EQ(Acl::withAce(source, deny(kA)).aces()[0].sid(), kA);
  // unionWith and withAce return new lists, so the source still has its two ACEs.
  EXPECT_EQ(source.count(), 2u);
}

TEST(AclData, GrowthAndLayout) {
  Acl acl;
  std::vector<Ace> batch;
  for (std::uint32_t i = 0; i < 12; ++i) {
    batch.push_back(allow(VSID::fromString("S-1-22-1-" + std::to_string(2000 + i))));
  }
  const std::size_t need = acl.requiredSize(nullptr, batch);
  // Each ACE takes 24 bytes: 4 of header, 4 of mask and a SID of 8 + 2 * 4 = 16. With the 8-byte
  // ACL header and 8 bytes to spare that makes 304, more than the initial 268.
  EXPECT_EQ(need, 8u + 12u * 24u + 8u);
  acl.addAces(batch);
  EXPECT_EQ(acl.capacity(), 2 * need);
  EXPECT_EQ(acl.bytesInUse(), 8u + 12u * 24u);
  std::vector<Ace> more;
  for (std::uint32_t i = 0; i < 12; ++i) {
    more.push_back(allow(VSID::fromString("S-1-22-1-" + std::to_string(3000 + i))));
  }
  acl.addAces(more);
  // Growing reserved 2 * 304 = 608 bytes. Both batches together use 8 + 24 * 24 = 584, so the list
  // need not grow again.
  EXPECT_EQ(acl.capacity(), 2 * need) << "a second batch of the same size fits";

  const std::vector<std::uint8_t> layout = acl.bytes();
  // The layout covers the whole capacity, including the unused tail. That is how the capacity
  // survives the round trip below.
  EXPECT_EQ(layout.size(), acl.capacity());
  const Acl back = Acl::fromBytes(layout);
  EXPECT_EQ(order(back), order(acl));
  EXPECT_EQ(back.capacity(), acl.capacity());
  // Lengths 0 and 7 are shorter than the 8-byte header, and 20 ends inside the first ACE, which
  // spans bytes 8 to 31.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{20}}) {
    std::vector<std::uint8_t> damaged(layout.begin(), layout.begin() + cut);
    EXPECT_FALSE(raised([&] { Acl::fromBytes(damaged); }).none) << cut;
  }
  // An ACE keeps its size in its bytes 2 and 3, low byte first. The two values make 200 + 1 * 256
  // = 456 where the ACE really has 24.
  std::vector<std::uint8_t> lying = layout;
  lying[8 + 2] = 200;  // the first ACE claims more bytes than the ACL has for it
  lying[8 + 3] = 1;
  EXPECT_FALSE(raised([&] { Acl::fromBytes(lying); }).none);
  Acl copy;
  copy.assign(acl);
  EXPECT_EQ(copy.count(), acl.count());
  // Assigning a list to itself must not clear it before it is copied.
  copy.assign(copy);
  EXPECT_EQ(copy.count(), acl.count());
  EXPECT_EQ(raised([&] { copy.aceAt(copy.count()); }).text.rfind("Unable to get ACL ACE (24)", 0),
            0u);
}

TEST(AclData, TypesWithoutRankAndObjectAces) {
  const Acl audit = withAudit();
  // An audit ACE has no place in the canonical order. The message tells where it was met: already
  // in the list, or as the ACE to be placed. The remaining cases are misuse of Ace itself and
  // carry code 0.
  const struct {
    std::function<void()> body;
    std::string text;
    std::uint32_t code;
  } cases[] = {
      {[&] { audit.canonicalIndex(allow(kB)); }, "Unsupported ACE type in ACL", 87},
      {[&] {
         Acl copy = audit;
         copy.add(allow(kB));
       },
       "Unsupported ACE type in ACL", 87},
      {[&] { Acl().canonicalIndex(audit.aceAt(0)); }, "Invalid ACE type", 87},
      {[&] { Ace(4, 0, 1, kA); }, "Unsupported ACE type (4)", 0},
      {[&] { Ace(9, 0, 1, kA); }, "Unsupported ACE type (9)", 0},
      {[&] { allow(kA).objectFlags(); }, "Not X_X_OBJECT_ACE_TYPE", 0},
      {[&] { Ace(ACCESS_ALLOWED_ACE_TYPE, 0, 1, 0, Guid{}, Guid{}, kA); }, "Not object type ACE",
       0},
  };
  for (const auto& c : cases) {
    const Raised r = raised(c.body);
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << r.text;
    EXPECT_EQ(r.code, c.code) << r.text;
  }
  Guid type{};
  type[0] = 7;
  const Ace object(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 5, 1, type, Guid{}, kA);
  // The fixed part is 4 of header, 4 of mask, 4 of object flags and two GUIDs of 16, which is 44.
  // The room for the second GUID is kept even though only flag 1 is set.
  EXPECT_EQ(object.size(), 44u + 16u);
  EXPECT_EQ(object.sid(), kA);
  EXPECT_EQ(aceSid(object), kA) << "behind the 44-byte fixed part of an object ACE";
  EXPECT_EQ(aceSid(deny(kB, 3)), kB) << "behind the 8-byte fixed part";
  EXPECT_EQ(object.objectFlags(), 1u);
  EXPECT_EQ(object.objectType()[0], 7);
  // One changed byte in the object type is enough to make two otherwise equal ACEs differ.
  type[0] = 8;
  EXPECT_FALSE(aceEquals(object, Ace(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 5, 1, type, Guid{}, kA)));
  EXPECT_TRUE(aceEquals(allow(kA, 3), allow(kA, 3)));
  EXPECT_FALSE(aceEquals(allow(kA, 3), allow(kA, 3, 1)));
  EXPECT_FALSE(aceEquals(allow(kA, 3), deny(kA, 3)));
  EXPECT_FALSE(aceEquals(allow(kA, 3), allow(kB, 3)));
  Acl ordered;
  ordered.addAces({allow(kA), object});
  // The object ACE was added last and would stand in front if it shared the plain grant's rank. It
  // ranks behind it.
  EXPECT_EQ(ordered.aces()[1].type(), ACCESS_ALLOWED_OBJECT_ACE_TYPE);
}

TEST(AclData, MergesAndRemovals) {
  Acl masks;
  masks.addAces({allow(kA, 0x1, 3), allow(kA, 0x4, 3 | INHERITED_ACE), allow(kB, 0x2)});
  const Acl m = mergeAceMasks(masks);
  // The two ACEs for kA differ in the inherited flag, and a joint mask would lose which rights
  // were inherited.
  ASSERT_EQ(m.count(), 3u) << "flags differ: not merged";
  Acl same;
  same.addAces({allow(kA, 0x1, 3), allow(kA, 0x4, 3)});
  const Acl merged = mergeAceMasks(same);
  ASSERT_EQ(merged.count(), 1u);
  EXPECT_EQ(merged.aces()[0].mask(), 0x5u);

  const struct {
    std::uint8_t a;
    std::uint8_t b;
    // The inheritance bits 1 and 2 are joined, while inherit-only (8) stays only if both ACEs have
    // it. So 0x0B with 0x03 gives 0x03, since one of them applies to the object itself, and 0x0B
    // with 0x0A keeps 0x0B.
    std::uint8_t want;
  } flags[] = {{0x0B, 0x03, 0x03}, {0x0B, 0x0A, 0x0B}, {0x01, 0x02, 0x03}};
  for (const auto& c : flags) {
    Acl acl;
    acl.addAces({allow(kA, 1, c.a), allow(kA, 1, c.b)});
    const Acl f = mergeAceFlags(acl);
    ASSERT_EQ(f.count(), 1u);
    EXPECT_EQ(f.aces()[0].flags(), c.want) << int(c.a) << "+" << int(c.b);
  }
  // Generic rights mapped before files' ACEs are compared.
  Acl generic;
  generic.addAces({allow(kA, 0x80000000u), allow(kA, FILE_GENERIC_READ)});
  // For files the generic read bit is first turned into FILE_GENERIC_READ, so both ACEs become
  // equal and one is left. A window object has no such mapping, and there the two masks are simply
  // joined.
  const Acl compact = compactAcl(generic, SE_FILE_OBJECT);
  ASSERT_EQ(compact.count(), 1u);
  EXPECT_EQ(compact.aces()[0].mask(), FILE_GENERIC_READ);
  const Acl unmappedGeneric = compactAcl(generic, SE_WINDOW_OBJECT);
  ASSERT_EQ(unmappedGeneric.count(), 1u);
  EXPECT_EQ(unmappedGeneric.aces()[0].mask(), 0x80000000u | FILE_GENERIC_READ);

  Acl mixed;
  mixed.addAces({deny(kA), allow(kA), deny(kB), allow(kA, 2)});
  // With true only the denial for kA goes, leaving 3 of 4. With false its grants go too, and only
  // the denial for kB remains.
  EXPECT_EQ(removeAcesOfSid(mixed, kA, true).count(), 3u);
  EXPECT_EQ(removeAcesOfSid(mixed, kA, false).count(), 1u);
  Acl token;
  // The denial for kB has to survive, because only identities in the caller's own token are
  // affected.
  token.addAces({deny(VSID::currentUser()), allow(VSID::currentUser()), deny(kB)});
  EXPECT_EQ(order(removeDeniedAcesForToken(token)),
            order(removeAcesOfSid(token, VSID::currentUser(), true)));
  Acl unmapped;
  unmapped.addAces({allow(VSID::fromUid(unusedUid())), allow(VSID::world())});
  EXPECT_EQ(order(removeUnmappedAces(unmapped)), (std::vector<std::string>{"0:0:S-1-1-0:1"}));
  const Acl everyone = everyoneFullControlAcl();
  EXPECT_EQ(order(everyone), (std::vector<std::string>{"0:3:S-1-1-0:268435456"}));
}

TEST(AclData, ExplicitAccessMakesADacl) {
  // The list keeps all three entries as given, and duplicates are settled only when the descriptor
  // is built. The true in the last entry is what gives its ACE the two inheritance flags, 3 in
  // all.
  const ExplicitAccessList list = explicitAccess(VSID::currentUser(), 0x10000000u, false) +
                                  explicitAccess(VSID::world(), 0x80000000u, 0, true) +
                                  explicitAccess(VSID::world(), FILE_GENERIC_READ, true);
  ASSERT_EQ(list.entries.size(), 3u);
  const SecurityDescriptor sd(list, true);
  EXPECT_TRUE(sd.inheritHandle());
  ASSERT_EQ(sd.dacl().count(), 2u) << "a later entry for a SID replaces the earlier one";
  EXPECT_EQ(sd.dacl().aces()[1].flags(), 3);
  // Full control for the current user makes the owner's 7. Everyone's read right makes the 4 for
  // group and others.
  EXPECT_EQ(sd.fileMode(), 0744u);
  EXPECT_FALSE(SecurityDescriptor(explicitAccess(VSID::world(), 0, true), false).inheritHandle());
}

// Files under a private folder that 65534 may enter.
class FileAclTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a constant. The folder starts
    // as 0700 and is opened afterwards for 65534.
    char pattern[] = "/tmp/winutil-acl-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);
    file_ = dir_ + "/f";
    std::ofstream(file_) << "data";
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up cannot disturb the
    // result of the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  mode_t mode() const {
    struct stat st {};
    ::stat(file_.c_str(), &st);
    return st.st_mode & 07777;
  }
  // A new file without an ACL answers ENODATA where ACLs are supported, and that counts as
  // working. A file system without them gives another error.
  bool aclsWork() {
    const std::string probe = dir_ + "/probe";
    std::ofstream(probe) << "";
    const bool ok =
        ::getxattr(probe.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 || errno == ENODATA;
    ::unlink(probe.c_str());
    return ok;
  }
  std::string dir_;
  std::string file_;
};

TEST_F(FileAclTest, ModesReadAndWritten) {
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const Acl dacl = getObjectDacl(file_, SE_FILE_OBJECT);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // Mode 0640 gives two ACEs, because the 0 for others produces none. The owner's write right
  // brings the right to delete with it.
  EXPECT_EQ(
      order(dacl),
      (std::vector<std::string>{
          "0:0:" + VSID::fromUid(st.st_uid).toString() + ":" +
              std::to_string(FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE_ACCESS),
          "0:0:" + VSID::fromGid(st.st_gid).toString() + ":" + std::to_string(FILE_GENERIC_READ)}));
  // Read back, written again: nothing changes.
  setObjectDacl(file_, SE_FILE_OBJECT, dacl);
  EXPECT_EQ(mode(), 0640u);

  // Everyone counts for owner, group and others alike, so full control less the denied write
  // rights is 5 for each: 0555. An inherit-only ACE does not apply to the file itself, and a grant
  // for an unmapped uid adds nothing. The group's 0x20 is the execute right, hence 0010.
  const struct {
    std::vector<Ace> aces;
    mode_t want;
  } cases[] = {
      {{allow(VSID::fromUid(st.st_uid), 0x10000000u), allow(VSID::world(), 0x80000000u)}, 0744},
      {{allow(VSID::world(), 0x10000000u), deny(VSID::world(), FILE_WRITE_ATTRIBUTES_ACCESS | 2)},
       0555},
      {{allow(VSID::fromUid(st.st_uid), 0x10000000u, INHERIT_ONLY_ACE)}, 0},
      {{allow(VSID::fromUid(unusedUid()), 0x10000000u), allow(VSID::fromGid(st.st_gid), 0x20)},
       0010},
      {{}, 0},
  };
  for (const auto& c : cases) {
    Acl acl;
    acl.addAces(c.aces);
    setObjectDacl(file_, SE_FILE_OBJECT, acl);
    EXPECT_EQ(mode(), c.want) << order(acl).size();
  }
  // An audit ACE grants nothing.
  Acl audit;
  audit.add(allow(VSID::world(), 0x10000000u));
  std::vector<std::uint8_t> layout = audit.bytes();
  // As a granting ACE this mask would open the file to everyone, so mode 0 shows that the type is
  // looked at.
  layout[8] = SYSTEM_AUDIT_ACE_TYPE;
  setObjectDacl(file_, SE_FILE_OBJECT, Acl::fromBytes(layout));
  EXPECT_EQ(mode(), 0u);
  for (int type : {SE_WINDOW_OBJECT, 0}) {
    // Object types other than files are refused with code 50 although the path exists.
    EXPECT_EQ(raised([&] { getObjectDacl(file_, type); }).code, 50u);
  }
  const Raised r = raised([&] { getObjectDacl(dir_ + "/none", SE_FILE_OBJECT); });
  EXPECT_EQ(r.text.rfind("Unable to get the object (" + dir_ + "/none) security info", 0), 0u)
      << r.text;
  EXPECT_EQ(r.code, 2u);
}

TEST_F(FileAclTest, NamedAccountsAndDenials) {
  if (!canSwitchToNobody()) GTEST_SKIP() << "needs root to run as 65534";
  if (!aclsWork()) GTEST_SKIP() << "no POSIX ACLs on this file system";
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  // A starting point: 65534 has no access yet, so what it can do later comes from the ACL.
  EXPECT_EQ(asNobody([&] { return ::access(file_.c_str(), R_OK) == 0 ? 1 : 0; }), 0);
  // Everyone reads and writes, except 65534, who may not write.
  Acl acl;
  acl.addAces({allow(VSID::system(), 0x10000000u), allow(VSID::world(), 0xC0000000u),
               deny(VSID::fromUid(kNobody), FILE_GENERIC_WRITE)});
  setObjectDacl(file_, SE_FILE_OBJECT, acl);
  EXPECT_EQ(asNobody([&] {
              if (::access(file_.c_str(), R_OK) != 0) return 1;
              return ::access(file_.c_str(), W_OK) == 0 ? 2 : 0;
            }),
            0);
  const Acl back = getObjectDacl(file_, SE_FILE_OBJECT);
  const int at = back.findAceBySid(VSID::fromUid(kNobody));
  ASSERT_GE(at, 0);
  // POSIX ACLs have no denying entries. The denial is stored as a named entry for 65534 with what
  // is left of Everyone's rights, and it reads back as a plain read grant.
  EXPECT_EQ(back.aces()[static_cast<std::size_t>(at)].mask(), FILE_GENERIC_READ);
  // 65534 named with read and write.
  Acl grant;
  grant.addAces({allow(VSID::fromUid(kNobody), FILE_GENERIC_READ | FILE_GENERIC_WRITE)});
  setObjectDacl(file_, SE_FILE_OBJECT, grant);
  EXPECT_EQ(asNobody([&] { return ::access(file_.c_str(), R_OK | W_OK) == 0 ? 0 : 1; }), 0);
  // The group digit is left out on purpose: with a named entry present, the mode's group bits show
  // the ACL mask and not the group's own rights.
  EXPECT_EQ(mode() & 0707, 0u) << "owner and others have nothing";
}

TEST_F(FileAclTest, OwnershipNeedsTheCapability) {
  if (!canSwitchToNobody()) GTEST_SKIP() << "needs root to run as 65534";
  EXPECT_TRUE(hasPrivilege("SeTakeOwnershipPrivilege"));
  EXPECT_TRUE(hasPrivilege("SeChangeNotifyPrivilege"));
  enablePrivilege("SeTakeOwnershipPrivilege");
  for (const auto& probe : {std::function<void()>([] { hasPrivilege("SeNoSuchPrivilege"); }),
                            std::function<void()>([] { enablePrivilege("SeNoSuchPrivilege"); })}) {
    // An unknown privilege name is an error even for the query, which does not answer false for
    // it.
    EXPECT_EQ(raised(probe).code, 1313u);
  }
  // Root takes a file of 65534.
  ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
  takeOwnership(file_, SE_FILE_OBJECT);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // 65534 cannot take root's file, nor raise the capability.
  const std::string expected = "Unable to set the object (" + file_ + ") owner";
  EXPECT_EQ(
      asNobody([&] {
        if (hasPrivilege("SeTakeOwnershipPrivilege")) return 1;
        const Raised adjust = raised([] { enablePrivilege("SeTakeOwnershipPrivilege"); });
        // Code 1300 means the caller does not hold the privilege. It differs from 1313 above,
        // where the name itself is unknown.
        if (adjust.code != 1300 ||
            adjust.text.rfind("Unable to adjust privilege (SeTakeOwnershipPrivilege)", 0) != 0) {
          return 2;
        }
        const Raised r = raised([&] { takeOwnership(file_, SE_FILE_OBJECT); });
        if (r.code != 5 || r.text.rfind(expected, 0) != 0) return 3;
        return 0;
      }),
      0);
  // Looked at from the parent, so the check does not rest on what the child reported.
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(FileAclTest, GrantTakesOwnershipAndDropsTheCallersDenials) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away first";
  ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
  // The file now belongs to 65534 and grants nothing to anyone, so both the owner and the rights
  // must change.
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  grantObjectAccess(file_, SE_FILE_OBJECT, 0x10000000u);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // Only the owner's digit is compared, which leaves the rights of group and others open.
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  // These two calls leave nothing to compare here; the test asks only that they return without
  // raising.
  grantDesktopAccess(VSID::world());
  grantWindowStationAccess("WinSta0", VSID::world());
}

}  // namespace
}  // namespace winutil
