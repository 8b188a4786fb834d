/*
 * Reads, checks, writes and restores application backups kept as Boost.Serialization XML
 * documents. Reading takes the whole document into memory, checks its header and markup by hand,
 * and then lets Boost fill the records through the same serialize templates that dump writes them
 * with. The field rules come last, and their messages are thrown together as one text. A
 * thread-local budget links readDocument to the list reader, which refuses a count the remaining
 * text cannot hold. Functions in DBAccess supply a backup captured from storage and take one for
 * extraction. Copies of a BackupArchive share one state.
 */
#include "xib/Registry/BackupArchive.h"

#include "utils/LoadSteps.h"
#include "xib/Controller/GUID.h"
#include "xib/Registry/DBAccess/BackupArchiveStore.h"
#include "xib/Util/Exception.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/extended_type_info_typeid.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <cctype>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace details {
namespace {

// What is left of the document being read, for the count checks of its lists. Set by the
// reader for the length of one read on its thread.
struct ReadBudget {
  // Its position counts from the start of the whole document, header included, and `size` is the
  // length of that same text, so the two can be subtracted.
  std::istream* in;
  std::size_t size;
};
// While null, checkCount lets any count pass. It points at a local of readDocument, so it has to
// be cleared before that function is left, by an exception too.
thread_local const ReadBudget* readBudget = nullptr;

// The fewest bytes one list item takes in a document: "<item>" and "</item>".
constexpr std::size_t kMinItemBytes = 13;

void checkCount(std::size_t count) {
  if (!readBudget) return;
  // A negative position means the stream cannot tell where it stands. The whole document then
  // counts as used, nothing is left, and any count above 0 is refused.
  const std::streamoff at = readBudget->in->tellg();
  const std::size_t used =
      at < 0 ? readBudget->size : std::min(readBudget->size, static_cast<std::size_t>(at));
  const std::size_t left = readBudget->size - used;
  // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
  // overflowing. With 130 bytes left, 10 items pass and 11 are refused.
  if (count > left / kMinItemBytes) {
    XIB_THROW("The backup archive is damaged: a list counts " + std::to_string(count) +
              " items, more than the rest of the archive (" + std::to_string(left) +
              " bytes) can hold.");
  }
}

// Element names, each in a zero-padded block: the serialization library reads the expected
// name at the length of the name it found (up to kMaxElementName, as checked before).
constexpr std::size_t kMaxElementName = 31;
// A literal longer than 31 characters does not compile, and the bytes after a shorter one are
// zero, so the text is always terminated.
struct ElementName {
  char text[kMaxElementName + 1];
};
namespace element {
// A name added here also needs its entry in kElements. Without it the document can still be
// written, but checkMarkup refuses it when it is read back.
constexpr ElementName app_backup{"app_backup"};
constexpr ElementName app_uid{"app_uid"};
constexpr ElementName branch{"branch"};
constexpr ElementName complete{"complete"};
constexpr ElementName count{"count"};
constexpr ElementName ext_backup_id{"ext_backup_id"};
constexpr ElementName item{"item"};
constexpr ElementName item_version{"item_version"};
constexpr ElementName name{"name"};
constexpr ElementName order_num{"order_num"};
constexpr ElementName package_config_info{"package_config_info"};
constexpr ElementName package_id{"package_id"};
constexpr ElementName package_info{"package_info"};
constexpr ElementName parent_resource_uid{"parent_resource_uid"};
constexpr ElementName parent_uid{"parent_uid"};
constexpr ElementName release{"release"};
constexpr ElementName requirement_id{"requirement_id"};
constexpr ElementName requirements{"requirements"};
constexpr ElementName resource_configurations{"resource_configurations"};
constexpr ElementName resource_type{"resource_type"};
constexpr ElementName resource_uid{"resource_uid"};
constexpr ElementName resources{"resources"};
constexpr ElementName service_id{"service_id"};
constexpr ElementName settings{"settings"};
constexpr ElementName type{"type"};
constexpr ElementName uid{"uid"};
constexpr ElementName value{"value"};
constexpr ElementName version{"version"};
}  // namespace element

// Every element name of the archive.
const ElementName* const kElements[] = {
    &element::app_backup,
    &element::app_uid,
    &element::branch,
    &element::complete,
    &element::count,
    &element::ext_backup_id,
    &element::item,
    &element::item_version,
    &element::name,
    &element::order_num,
    &element::package_config_info,
    &element::package_id,
    &element::package_info,
    &element::parent_resource_uid,
    &element::parent_uid,
    &element::release,
    &element::requirement_id,
    &element::requirements,
    &element::resource_configurations,
    &element::resource_type,
    &element::resource_uid,
    &element::resources,
    &element::service_id,
    &element::settings,
    &element::type,
    &element::uid,
    &element::value,
    &element::version,
};
// The full qualification lets code outside `details` use the macro too. A name without a constant
// in `element` does not compile, so no unpadded literal reaches Boost through it.
#define XIB_NVP(name, value) \
  boost::serialization::make_nvp(::Xib::Registry::details::element::name.text, value)

}  // namespace

// A list: "count", "item_version", then one "item" per element. Read item by item, never
// sized from the count, which is checked against the rest of the document first.
template <class Archive, class T>
void serialize(Archive& ar, std::vector<T>& items, const unsigned int) {
  // One template serves both directions, and the branch for the other direction is dropped at
  // compile time, since an input archive has no `<<`. Boost finds this overload by
  // argument-dependent lookup through the item type's namespace, which would not look inside the
  // unnamed namespace above.
  if constexpr (Archive::is_loading::value) {
    boost::serialization::collection_size_type count(0);
    ar >> XIB_NVP(count, count);
    boost::serialization::item_version_type itemVersion(0);
    ar >> XIB_NVP(item_version, itemVersion);
    // The records are declared with version 1 further down, so item versions 0 and 1 pass and 2 is
    // refused.
    if (static_cast<unsigned int>(itemVersion) > boost::serialization::version<T>::value) {
      XIB_THROW("The backup archive is damaged: unknown item version " +
                std::to_string(static_cast<unsigned int>(itemVersion)) + ".");
    }
    // Has to come before the loop: the count is taken from the document, and the loop would
    // otherwise run and allocate for as long as that number says.
    checkCount(count);
    items.clear();
    for (std::size_t i = 0; i < count; ++i) {
      // A fresh item for each round, because the previous one has been moved from.
      T item;
      ar >> XIB_NVP(item, item);
      items.push_back(std::move(item));
    }
  } else {
    // The count and the item version are written even for an empty list, as the loading branch
    // reads both before it looks at the number of items.
    const boost::serialization::collection_size_type count(items.size());
    ar << XIB_NVP(count, count);
    const boost::serialization::item_version_type itemVersion(
        boost::serialization::version<T>::value);
    ar << XIB_NVP(item_version, itemVersion);
    for (const T& item : items) ar << XIB_NVP(item, item);
  }
}

// The single `&` reads or writes depending on the archive. The order of these lines is the order
// of the elements in the document, and the XML reader expects each name in its turn, so moving,
// renaming or adding a line makes existing documents unreadable. The same holds for the record
// templates below.
template <class Archive>
void serialize(Archive& ar, setting_backup_info& s, const unsigned int) {
  ar& XIB_NVP(name, s.name);
  ar& XIB_NVP(value, s.value);
  ar& XIB_NVP(uid, s.uid);
  ar& XIB_NVP(order_num, s.order_num);
}

template <class Archive>
void serialize(Archive& ar, resource_requirement_backup_info& r, const unsigned int) {
  ar& XIB_NVP(uid, r.uid);
  ar& XIB_NVP(type, r.type);
  ar& XIB_NVP(requirement_id, r.requirement_id);
  ar& XIB_NVP(ext_backup_id, r.ext_backup_id);
  ar& XIB_NVP(branch, r.branch);
}

template <class Archive>
void serialize(Archive& ar, resource_configuration_info& c, const unsigned int) {
  ar& XIB_NVP(service_id, c.service_id);
  ar& XIB_NVP(resource_type, c.resource_type);
  ar& XIB_NVP(settings, c.settings);
}

// Validation treats `uid` as the key of a record within the archive and `parent_uid` as the link
// to another record's `uid`; `resource_uid` is checked for its form but plays no part in those
// links.
template <class Archive>
void serialize(Archive& ar, resource_backup_info& r, const unsigned int) {
  ar& XIB_NVP(uid, r.uid);
  ar& XIB_NVP(parent_uid, r.parent_uid);
  ar& XIB_NVP(resource_uid, r.resource_uid);
  ar& XIB_NVP(parent_resource_uid, r.parent_resource_uid);
  ar& XIB_NVP(service_id, r.service_id);
  ar& XIB_NVP(ext_backup_id, r.ext_backup_id);
  ar& XIB_NVP(settings, r.settings);
  ar& XIB_NVP(requirements, r.requirements);
}

template <class Archive>
void serialize(Archive& ar, package_backup_info& p, const unsigned int) {
  ar& XIB_NVP(package_id, p.package_id);
  ar& XIB_NVP(name, p.name);
  ar& XIB_NVP(version, p.version);
  ar& XIB_NVP(release, p.release);
}

template <class Archive>
void serialize(Archive& ar, package_configuration_info& c, const unsigned int) {
  if constexpr (Archive::is_loading::value) {
    // Read as a number so that anything but 0 or 1 is refused.
    std::int32_t complete = 0;
    ar >> XIB_NVP(complete, complete);
    if (complete != 0 && complete != 1) {
      XIB_THROW("The backup archive is damaged: \"complete\" is neither 0 nor 1.");
    }
    // Reached with 0 or 1 only, so the comparison loses nothing.
    c.complete = complete == 1;
    ar >> XIB_NVP(uid, c.uid);
    if (c.complete) {
      ar >> XIB_NVP(settings, c.settings);
      ar >> XIB_NVP(resource_configurations, c.resource_configurations);
    } else {
      // The two lists are present in the document even when the configuration is incomplete. They
      // are read into locals to bring the stream past them and then dropped, so items found there
      // neither reach the record nor the validation that follows.
      std::vector<setting_backup_info> settings;
      std::vector<resource_configuration_info> configurations;
      ar >> XIB_NVP(settings, settings);
      ar >> XIB_NVP(resource_configurations, configurations);
    }
  } else {
    // A bool goes out as 0 or 1, the two values the loading branch accepts.
    ar << XIB_NVP(complete, c.complete);
    ar << XIB_NVP(uid, c.uid);
    if (c.complete) {
      ar << XIB_NVP(settings, c.settings);
      ar << XIB_NVP(resource_configurations, c.resource_configurations);
    } else {
      // Empty lists stand in for whatever the record holds, so an incomplete configuration keeps
      // the same elements in the same order without giving its contents away to the reader.
      const std::vector<setting_backup_info> settings;
      const std::vector<resource_configuration_info> configurations;
      ar << XIB_NVP(settings, settings);
      ar << XIB_NVP(resource_configurations, configurations);
    }
  }
}

template <class Archive>
void serialize(Archive& ar, application_backup_info& a, const unsigned int) {
  ar& XIB_NVP(app_uid, a.app_uid);
  ar& XIB_NVP(ext_backup_id, a.ext_backup_id);
  ar& XIB_NVP(package_info, a.package_info);
  ar& XIB_NVP(package_config_info, a.package_config_info);
  ar& XIB_NVP(settings, a.settings);
  ar& XIB_NVP(resources, a.resources);
}

}  // namespace details
}  // namespace Registry
}  // namespace Xib

// Records are version 1, lists version 0 (the default); nothing is tracked, as nothing goes
// through a pointer.
#define XIB_BACKUP_RECORD(T) \
  BOOST_CLASS_VERSION(T, 1)  \
  BOOST_CLASS_TRACKING(T, boost::serialization::track_never)
// A separate macro because lists keep the default version 0, which checkMarkup demands for the
// list elements, while it demands 1 elsewhere.
#define XIB_BACKUP_LIST(T) BOOST_CLASS_TRACKING(std::vector<T>, boost::serialization::track_never)

// These lines specialise Boost templates, so they stand at global scope, and they must precede the
// first use of an archive with these types, in readDocument and dump below. A specialisation that
// came after that use would be ill-formed.
XIB_BACKUP_RECORD(Xib::Registry::details::application_backup_info)
XIB_BACKUP_RECORD(Xib::Registry::details::package_backup_info)
XIB_BACKUP_RECORD(Xib::Registry::details::package_configuration_info)
XIB_BACKUP_RECORD(Xib::Registry::details::resource_configuration_info)
XIB_BACKUP_RECORD(Xib::Registry::details::resource_backup_info)
XIB_BACKUP_RECORD(Xib::Registry::details::resource_requirement_backup_info)
XIB_BACKUP_RECORD(Xib::Registry::details::setting_backup_info)
XIB_BACKUP_LIST(Xib::Registry::details::setting_backup_info)
XIB_BACKUP_LIST(Xib::Registry::details::resource_configuration_info)
XIB_BACKUP_LIST(Xib::Registry::details::resource_backup_info)
XIB_BACKUP_LIST(Xib::Registry::details::resource_requirement_backup_info)

namespace Xib {
namespace Registry {

namespace details {

namespace {

// Settings are numbered from 0: an empty name in the first global setting gives "Global settings :
// setting #0 name is empty."
void settingsRule(const std::vector<setting_backup_info>& settings, const std::string& label,
                  std::vector<std::string>& messages) {
  for (std::size_t n = 0; n < settings.size(); ++n) {
    if (settings[n].name.empty()) {
      messages.push_back(label + " : setting #" + std::to_string(n) + " name is empty.");
    }
  }
}

}  // namespace

// Reports duplicate UUIDs and loops among the parent links, appending to `messages` without
// stopping at the first finding. A parent that is not in the archive is no error here; the walk
// simply ends at that record.
void validateResourceParents(const application_backup_info& info,
                             std::vector<std::string>& messages) {
  const std::vector<resource_backup_info>& resources = info.resources;
  const auto label = [](std::size_t index) { return "Resource #" + std::to_string(index + 1); };
  std::map<std::string, std::size_t> indexOf;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // Keys and the later parent lookups both go through normalGUID, so they compare in one form.
    // On a duplicate, emplace keeps the earlier index; links to that UUID therefore lead to the
    // first record that has it.
    const auto added = indexOf.emplace(normalGUID(resources[i].uid), i);
    if (!added.second) {
      messages.push_back(label(i) + " : UUID is already the UUID of resource #" +
                         std::to_string(added.first->second + 1) + ".");
    }
  }
  // Each walk follows the links up from one resource backup until one without a parent in the
  // archive, or one a walk has already left; meeting its own path again is a loop.
  enum Mark { kUnseen, kOnPath, kDone };
  // kOnPath marks records of the walk in progress, kDone those of finished walks. Telling them
  // apart is what separates a loop from two children that share a parent.
  std::vector<Mark> marks(resources.size(), kUnseen);
  for (std::size_t start = 0; start < resources.size(); ++start) {
    std::vector<std::size_t> path;
    std::size_t at = start;
    // Each record is entered once over all walks, so a loop is reported once and long chains are
    // not walked again. With parents 1 to 2, 2 to 3 and 3 to 2, the walk from #1 visits all three,
    // returns to #2 while it is on the path, and reports "Resource #2". A record that is its own
    // parent is caught in the same way.
    while (marks[at] == kUnseen) {
      marks[at] = kOnPath;
      path.push_back(at);
      if (resources[at].parent_uid.empty()) break;
      const auto parent = indexOf.find(normalGUID(resources[at].parent_uid));
      if (parent == indexOf.end()) break;
      at = parent->second;
      // Tested here because the loop condition would also stop at such a record, but without a
      // message.
      if (marks[at] == kOnPath) {
        messages.push_back(label(at) + " : parent links form a loop.");
        break;
      }
    }
    // Done after the walk has ended; marking records earlier would hide a loop that returns to
    // them.
    for (std::size_t index : path) marks[index] = kDone;
  }
}

// Collects every finding instead of throwing, so the caller can show them all at once. An empty
// list passes, as does a resource without a parent; the package and service ids are not looked at.
void validateApplicationBackup(const application_backup_info& info,
                               std::vector<std::string>& messages) {
  if (!isValidGUID(info.app_uid)) messages.push_back("Application UUID is invalid or empty.");
  if (info.package_info.name.empty()) messages.push_back("Package name is empty.");
  if (info.package_info.version.empty()) messages.push_back("Package version is empty.");
  if (info.package_info.release.empty()) messages.push_back("Package release is empty.");
  settingsRule(info.package_config_info.settings, "Package configuration", messages);
  std::size_t k = 0;
  for (const resource_configuration_info& configuration :
       info.package_config_info.resource_configurations) {
    // Counted up before use, so the first configuration is "#1". Resources and requirements are
    // numbered in the same way.
    const std::string label = "Resource configuration #" + std::to_string(++k);
    if (configuration.resource_type.empty()) {
      messages.push_back(label + " : resource type is empty.");
    }
    settingsRule(configuration.settings, label, messages);
  }
  settingsRule(info.settings, "Global settings", messages);
  std::size_t i = 0;
  for (const resource_backup_info& resource : info.resources) {
    const std::string label = "Resource #" + std::to_string(++i);
    if (!isValidGUID(resource.uid)) messages.push_back(label + " : UUID is invalid or empty.");
    if (!resource.parent_uid.empty() && !isValidGUID(resource.parent_uid)) {
      messages.push_back(label + " : parent resource UUID is invalid.");
    }
    if (!isValidGUID(resource.resource_uid)) {
      messages.push_back(label + " : resource UUID is invalid or empty.");
    }
    std::size_t j = 0;
    for (const resource_requirement_backup_info& requirement : resource.requirements) {
      const std::string requirementLabel =
          label + " : Resource requirement #" + std::to_string(++j);
      if (!isValidGUID(requirement.uid)) {
        messages.push_back(requirementLabel + " : UUID is invalid or empty.");
      }
      if (requirement.type.empty()) messages.push_back(requirementLabel + " : type is empty.");
    }
    settingsRule(resource.settings, label, messages);
  }
  // Runs even when some UUIDs above were found invalid, so one bad record can bring messages from
  // both checks.
  validateResourceParents(info, messages);
}

}  // namespace details

namespace {

using details::application_backup_info;

// The document's format versions read here: from the earliest this system wrote to the
// serialization library's own. The archive's records read the same way in all of them.
constexpr unsigned kOldestFormat = 10;
// Compared with the header's signature attribute exactly, case included.
const char kSignature[] = "serialization::archive";
// An array rather than a pointer, because readDocument takes the length from sizeof: 23 with the
// terminating zero, 22 without.
const char kTrailer[] = "</boost_serialization>";

// Never returns, which is why callers go on to use a found position without an else branch.
[[noreturn]] void refuse(const std::string& why) {
  XIB_THROW("The backup archive is damaged: " + why);
}

// Spelled out instead of using isspace, so the result does not depend on the locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns the text's size when only blanks remain, which the callers compare against to see that
// nothing follows.
std::size_t skipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

// `at` may equal the size, which gives false for a non-empty prefix, but must not pass it: compare
// would throw std::out_of_range.
bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The attributes of the tag text `tag` (from after the element name to before '>'), in
// order; a malformed attribute list is refused.
std::vector<std::pair<std::string, std::string>> attributesOf(const std::string& tag) {
  std::vector<std::pair<std::string, std::string>> result;
  std::size_t at = skipBlanks(tag, 0);
  while (at < tag.size()) {
    // A closing "/" ends the list only if nothing but blanks follows it.
    if (tag[at] == '/' && skipBlanks(tag, at + 1) == tag.size()) break;
    const std::size_t equals = tag.find('=', at);
    // The quote has to follow "=" directly and has to be a double one. The size test comes first
    // so that the index stays inside the tag.
    if (equals == std::string::npos || equals + 1 >= tag.size() || tag[equals + 1] != '"') {
      refuse("malformed attributes.");
    }
    // Everything before "=" becomes the name, so stray text between two attributes ends up in it,
    // and the callers then refuse the name as unknown.
    std::string name = tag.substr(at, equals - at);
    while (!name.empty() && isBlank(name.back())) name.pop_back();
    const std::size_t close = tag.find('"', equals + 2);
    if (close == std::string::npos) refuse("malformed attributes.");
    // For the tag text ` version="10"`, "=" is at 8 and the closing quote at 12, so the value is
    // the 2 characters from 10. Entities in a value are left as written.
    result.emplace_back(name, tag.substr(equals + 2, close - equals - 2));
    at = skipBlanks(tag, close + 1);
  }
  return result;
}

// Where the archive's first element starts, after the XML declaration, the document type and
// the opening tag of "boost_serialization", whose signature and format version are checked.
std::size_t checkHeader(const std::string& doc) {
  std::size_t at = skipBlanks(doc, 0);
  if (startsWith(doc, at, "<?xml")) {
    const std::size_t end = doc.find("?>", at);
    if (end == std::string::npos) refuse("no XML declaration end.");
    at = skipBlanks(doc, end + 2);
  }
  // Optional, like the XML declaration, but if present it must match to the letter. A document
  // type with declarations of its own is refused.
  if (startsWith(doc, at, "<!DOCTYPE")) {
    const std::size_t end = doc.find('>', at);
    if (end == std::string::npos ||
        doc.compare(at, end - at + 1, "<!DOCTYPE boost_serialization>")) {
      refuse("unexpected document type.");
    }
    at = skipBlanks(doc, end + 1);
  }
  const char open[] = "<boost_serialization";
  // The character after the name must be a blank, so a longer name that merely begins the same way
  // does not pass, nor does a tag without attributes.
  if (!startsWith(doc, at, open) || at + sizeof open - 1 >= doc.size() ||
      !isBlank(doc[at + sizeof open - 1])) {
    throw boost::archive::xml_archive_exception(
        boost::archive::xml_archive_exception::xml_archive_parsing_error);
  }
  const std::size_t end = doc.find('>', at);
  if (end == std::string::npos) refuse("the header is cut off.");
  std::string signature, version;
  bool hasSignature = false, hasVersion = false;
  for (const auto& attribute :
       attributesOf(doc.substr(at + sizeof open - 1, end - at - sizeof open + 1))) {
    // A repeated signature or version falls through to the refusal below, so there is no question
    // of which one counts.
    if (attribute.first == "signature" && !hasSignature) {
      signature = attribute.second;
      hasSignature = true;
    } else if (attribute.first == "version" && !hasVersion) {
      version = attribute.second;
      hasVersion = true;
    } else {
      refuse("unexpected header attribute.");
    }
  }
  // Also taken when the attribute is absent, since the string is then empty.
  if (signature != kSignature) {
    throw boost::archive::archive_exception(boost::archive::archive_exception::invalid_signature);
  }
  // Five digits at most keep strtoul far from overflow, and digits alone rule out the signs and
  // blanks it would accept.
  const bool numeric = !version.empty() && version.size() <= 5 &&
                       version.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long number = numeric ? std::strtoul(version.c_str(), nullptr, 10) : 0;
  const unsigned long newest = static_cast<unsigned long>(boost::archive::BOOST_ARCHIVE_VERSION());
  // With a library whose own version is 19, for example, 10 to 19 pass while 9 and 20 are refused.
  if (!numeric || number < kOldestFormat || number > newest) {
    throw boost::archive::archive_exception(boost::archive::archive_exception::unsupported_version);
  }
  return end + 1;
}

bool isElementName(const std::string& name) {
  for (const details::ElementName* known : details::kElements) {
    if (name == known->text) return true;
  }
  return false;
}

// The markup after the header, before the serialization library sees it: only the archive's
// element names, properly nested and closed by the end of "boost_serialization" with nothing
// after it; each of the archive's types takes the next class id on its first element, nothing
// is tracked and nothing refers to an object (nothing goes through a pointer). The library
// would skip or misread what is refused here.
void checkMarkup(const std::string& doc, std::size_t from) {
  // The seven records and the four lists declared above, so valid ids run from 0 to 10. A new
  // class type has to raise this number.
  constexpr long kTypes = 11;
  long nextClass = 0;
  // Starts with the element checkHeader has already read, so the loop ends at its closing tag and
  // not before.
  std::vector<std::string> open{"boost_serialization"};
  std::size_t at = from;
  while (!open.empty()) {
    // Text between tags is passed over unchecked; its values are left to Boost and to the
    // validation afterwards.
    at = doc.find('<', at);
    if (at == std::string::npos) refuse("the archive is cut off.");
    const std::size_t end = doc.find('>', at);
    if (end == std::string::npos) refuse("the archive is cut off.");
    // Safe to index, as a ">" was found after `at`.
    if (doc[at + 1] == '/') {
      std::string name = doc.substr(at + 2, end - at - 2);
      while (!name.empty() && isBlank(name.back())) name.pop_back();
      if (name != open.back()) refuse("unexpected end of element.");
      open.pop_back();
      at = end + 1;
      continue;
    }
    std::size_t nameEnd = at + 1;
    while (nameEnd < end && !isBlank(doc[nameEnd]) && doc[nameEnd] != '/') ++nameEnd;
    const std::string name = doc.substr(at + 1, nameEnd - at - 1);
    // Comments, CDATA sections and processing instructions fail here too, because their text after
    // "<" is no known element name.
    if (!isElementName(name)) refuse("unexpected markup.");
    if (doc[end - 1] == '/') refuse("unexpected empty element.");
    for (const auto& attribute : attributesOf(doc.substr(nameEnd, end - nameEnd))) {
      if (attribute.first == "class_id") {
        // Compared as text, so "00" does not stand for 0. The first three ids fall to app_backup
        // (0), package_info (1) and package_config_info (2); a repeated or skipped id is refused.
        if (attribute.second != std::to_string(nextClass) || nextClass >= kTypes) {
          refuse("unknown class id.");
        }
        ++nextClass;
      } else if (attribute.first == "tracking_level") {
        // 0 is the value of track_never, the level set for every type above.
        if (attribute.second != "0") refuse("tracked objects are not part of the format.");
      } else if (attribute.first == "version") {
        // The serialization library reads any class version with the current layout.
        const bool list = name == "settings" || name == "resource_configurations" ||
                          name == "resources" || name == "requirements";
        if (attribute.second != (list ? "0" : "1")) refuse("unknown class version.");
      } else {
        // Attributes that Boost uses for tracked objects, such as object_id, end here.
        refuse("unexpected attribute.");
      }
    }
    open.push_back(name);
    at = end + 1;
  }
  if (skipBlanks(doc, at) != doc.size()) refuse("unexpected content after the archive.");
}

// Turns a stream into a record, or throws. The checks depend on their order: the header gives the
// start of the body, the markup check must be over before Boost parses, and the trailer is looked
// at once Boost has stopped.
application_backup_info readDocument(std::istream& in) {
  std::string doc;
  {
    char block[65536];
    // The last, partly filled block makes read fail although it delivered bytes, hence the look at
    // gcount; the next round gets none and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      doc.append(block, static_cast<std::size_t>(in.gcount()));
      // Checked after each block, so memory use passes the limit by at most one block before the
      // document is refused.
      if (doc.size() > BackupArchive::kMaxDocumentBytes) {
        XIB_THROW("The backup archive is larger than " +
                  std::to_string(BackupArchive::kMaxDocumentBytes) + " bytes.");
      }
    }
    // Only a real stream error counts; the end of input also sets failbit and is normal here.
    if (in.bad()) {
      throw boost::archive::archive_exception(
          boost::archive::archive_exception::input_stream_error);
    }
  }
  const std::size_t body = checkHeader(doc);
  checkMarkup(doc, body);

  std::istringstream stream(doc);
  // The stream holds the whole document and is moved to the body, so that its positions are also
  // positions in `doc`, as the budget and the trailer check need.
  stream.seekg(static_cast<std::streamoff>(body));
  const details::ReadBudget budget{&stream, doc.size()};
  struct BudgetScope {
    explicit BudgetScope(const details::ReadBudget* b) { details::readBudget = b; }
    // Runs during an exception as well, so no later read on this thread finds a pointer to a
    // budget that is gone.
    ~BudgetScope() { details::readBudget = nullptr; }
  } scope(&budget);

  application_backup_info info;
  {
    // The header was read above; without it the archive also reads no trailer when it goes,
    // which is checked below instead.
    boost::archive::xml_iarchive archive(stream, boost::archive::no_header);
    archive >> XIB_NVP(app_backup, info);
  }
  // Asked for after the archive has been destroyed, when Boost is finished with the stream.
  const std::streamoff end = stream.tellg();
  if (end < 0) refuse("the archive is cut off.");
  std::size_t at = skipBlanks(doc, static_cast<std::size_t>(end));
  // checkMarkup accepts a second known element beside app_backup, but Boost reads just the first
  // one, so the leftover shows up here in place of the closing tag.
  if (!startsWith(doc, at, kTrailer)) refuse("unexpected content after the archive.");
  if (skipBlanks(doc, at + sizeof kTrailer - 1) != doc.size()) {
    refuse("unexpected content after the archive.");
  }
  return info;
}

}  // namespace

// Held through a shared pointer, so a copied BackupArchive refers to the same object and sees a
// later remapResourceReferences made through the other.
class BackupArchive::Impl {
 public:
  explicit Impl(const Controller::RegistryConfiguration& configuration)
      : configuration(configuration) {}

  Controller::RegistryConfiguration configuration;
  std::string applicationBackupUid;
  int options = BackupArchiveOptions::opt_none;
  application_backup_info info;
};

// Starts with an empty record and applies no validation to it.
BackupArchive::BackupArchive(const Controller::RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration)) {}

// Construction fails unless the document can be read and passes all the rules, so an archive made
// this way has been validated. Each message takes a line of its own in the exception's text.
BackupArchive::BackupArchive(const Controller::RegistryConfiguration& configuration,
                             std::istream& in)
    : impl_(std::make_shared<Impl>(configuration)) {
  impl_->info = readDocument(in);
  std::vector<std::string> messages;
  details::validateApplicationBackup(impl_->info, messages);
  if (!messages.empty()) {
    std::string text;
    for (const std::string& message : messages) text += message + "\n";
    XIB_THROW(text);
  }
}

BackupArchive::BackupArchive(const Controller::RegistryConfiguration& configuration,
                             const std::string& applicationBackupUid, int options)
    : impl_(std::make_shared<Impl>(configuration)) {
  impl_->applicationBackupUid = applicationBackupUid;
  impl_->options = options;
  // The record comes from storage and is not run through validateApplicationBackup, unlike one
  // read from a stream; the option bit decides whether the package configuration is asked for.
  impl_->info = DBAccess::captureApplicationBackup(
      configuration.getStorageDescriptor(), applicationBackupUid,
      (options & BackupArchiveOptions::opt_with_package_config) > 0);
}

BackupArchive::BackupArchive(const BackupArchive& other) = default;
BackupArchive& BackupArchive::operator=(const BackupArchive& other) = default;
BackupArchive::~BackupArchive() = default;

void BackupArchive::dump(std::ostream& out) const {
  {
    // The archive writes the closing tag when it is destroyed, so the inner block must end before
    // the stream is tested. Otherwise a failure on those last bytes would go unnoticed.
    boost::archive::xml_oarchive archive(out);
    archive << XIB_NVP(app_backup, impl_->info);
  }
  if (!out) {
    throw boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error);
  }
}

std::string BackupArchive::extractApplicationBackup() {
  return DBAccess::extractApplicationBackup(impl_->configuration.getStorageDescriptor(),
                                            impl_->info);
}

bool BackupArchive::packageRegistered() {
  return DBAccess::findArchivePackage(impl_->configuration.getStorageDescriptor(),
                                      impl_->info.package_info) > 0;
}

// Changes the `uid` of the requirements alone; those missing from the map stay as they are. Each
// is looked up once, so with A to B and B to C in the map, A becomes B and not C.
void BackupArchive::remapResourceReferences(const Util::SharedMap<std::string, std::string>& map) {
  for (details::resource_backup_info& resource : impl_->info.resources) {
    for (details::resource_requirement_backup_info& requirement : resource.requirements) {
      if (map.find(requirement.uid) != map.end()) requirement.uid = map[requirement.uid];
    }
  }
}

// The reference stays valid as long as some BackupArchive still shares this state.
const details::application_backup_info& BackupArchive::info() const { return impl_->info; }

namespace {

// Asking for each singleton makes the compiler instantiate it and creates it on the spot: the
// writer, the reader and the type information of T.
template <class T>
void registerType() {
  using boost::serialization::singleton;
  singleton<
      boost::archive::detail::oserializer<boost::archive::xml_oarchive, T>>::get_const_instance();
  singleton<
      boost::archive::detail::iserializer<boost::archive::xml_iarchive, T>>::get_const_instance();
  singleton<boost::serialization::extended_type_info_typeid<T>>::get_const_instance();
}

}  // namespace

}  // namespace Registry

// The serializers and type information of the archive's types exist from the first call on.
void LoadSteps::registerBackupArchiveTypes() {
  using namespace Registry::details;
  using Registry::registerType;
  // The same seven records and four lists that carry class traits above and are counted by kTypes;
  // a new type belongs in all three places.
  registerType<application_backup_info>();
  registerType<package_backup_info>();
  registerType<package_configuration_info>();
  registerType<resource_backup_info>();
  registerType<resource_configuration_info>();
  registerType<resource_requirement_backup_info>();
  registerType<setting_backup_info>();
  registerType<std::vector<setting_backup_info>>();
  registerType<std::vector<resource_configuration_info>>();
  registerType<std::vector<resource_backup_info>>();
  registerType<std::vector<resource_requirement_backup_info>>();
}

}  // namespace Xib
