/*
 * Makes values for settings: GUIDs, passwords, random texts and numbers, and sequence numbers.
 * generateValues and generateRandomValues read the setting's metadata for a kind and a count,
 * makeValues builds the whole list of strings, and only then is the setting touched, so a refused
 * type or limit throws with the setting unchanged. Random texts come from pickPasswordChars, which
 * gives each eligible character in a 94-entry table a random weight and takes the heaviest. The
 * draws come from a RandomSource made for the call, except that numeric values draw 64-bit numbers
 * directly. Sequence numbers bypass makeValues and come from the registry passed in.
 */
#include "settings/Generation.h"

#include "korvel/crypto/Random.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/SettingsGeneration.h"
#include "xib/Util/Exception.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <vector>

namespace Xib {
namespace Controller {
namespace {

const std::string kTypeString = "string";
const std::string kTypeEnum = "enum";
const std::string kTypeEmail = "email";
const std::string kNumericTypes[] = {"nonNegativeInteger", "integer", "float"};
// Appended to random "email" values; a reserved name, so nothing is ever delivered there.
const std::string kEmailDomain = "@example.com";

constexpr int kGuidLength = 36;
// The two defaults stand in for a length limit that is absent or is no whole 32-bit number.
constexpr int kDefaultMinLength = 5;
constexpr int kDefaultMaxLength = 15;
constexpr int kLongestPassword = 255;
// The most values one call makes: a descriptor's min-items must not exhaust the memory.
constexpr std::uint32_t kMostValues = 10000;
// Lies outside the four class bits (together 15), so it can be set on an entry without changing
// its class.
constexpr unsigned kExcluded = 0x10;
constexpr std::uint32_t kWeightRange = 20000;

struct TableEntry {
  char character;
  // One class bit, plus kExcluded in a working copy when the character is barred.
  unsigned classes;
};
using Table = std::array<TableEntry, 94>;

// Fills the array exactly: 26 lower-case, 26 upper-case, 10 digits and the 32 other printable
// characters from 33 to 126 make 94. Another entry would need a larger Table, because the index is
// not checked.
Table makeTable() {
  Table table{};
  std::size_t i = 0;
  for (char c = 'a'; c <= 'z'; ++c) table[i++] = {c, kPasswordLower};
  for (char c = 'A'; c <= 'Z'; ++c) table[i++] = {c, kPasswordUpper};
  for (char c : std::string("1234567890")) table[i++] = {c, kPasswordDigits};
  for (int c = 33; c <= 126; ++c) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric) table[i++] = {static_cast<char>(c), kPasswordPunctuation};
  }
  return table;
}

// Built on first use and shared read-only from then on; exclusions are marked on the copy made by
// workingTable, so one call's exclusions never reach another.
const Table& passwordTable() {
  static const Table table = makeTable();
  return table;
}

Table workingTable(const std::string& exclusion) {
  Table table = passwordTable();
  if (!exclusion.empty() && exclusion.size() < table.size()) {
    for (TableEntry& entry : table) {
      if (exclusion.find(entry.character) != std::string::npos) entry.classes |= kExcluded;
    }
  }
  return table;
}

// Random 32-bit numbers drawn from the cryptographic generator in blocks. A source lives for
// one call only, so no random state outlives it (a forked child never repeats its parent's).
class RandomSource {
 public:
  // `expected` is only a size hint of at least 16 numbers: a source that runs out refills its
  // block, so a low estimate costs another call to the generator, not a failure.
  explicit RandomSource(std::size_t expected) : block_(expected < 16 ? 16 : expected) {}
  // A copy would hand out the same numbers again and leave a second buffer of them in memory.
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;
  // The numbers determine the password picked from them, so they are wiped before the memory is
  // given back.
  ~RandomSource() { korvel::crypto::cleanse(block_.data(), block_.size() * sizeof(std::uint32_t)); }

  // Uniform in 0 .. n-1 (rejection of the uneven top range).
  std::uint32_t below(std::uint32_t n) {
    if (n <= 1) return 0;
    // The limit is a multiple of n, so each remainder is equally likely below it. For n = 10 it is
    // 4294967290: the six draws from there up are thrown away, as they would favour the remainders
    // 0 to 5.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    std::uint32_t draw;
    do {
      draw = next();
    } while (draw >= limit);
    return draw % n;
  }

 private:
  std::uint32_t next() {
    if (used_ == block_.size()) {
      korvel::crypto::randomBytes(block_.data(), block_.size() * sizeof(std::uint32_t));
      used_ = 0;
    }
    return block_[used_++];
  }

  std::vector<std::uint32_t> block_;
  // Starts as if the block were used up, so the first draw fills it. This relies on block_ being
  // declared first, since members are initialized in that order.
  std::size_t used_ = block_.size();
};

// One pass of weighted picking: the greatest weight wins, the earliest entry on a tie.
char pickFrom(const Table& table, unsigned classMask, RandomSource& random) {
  std::uint32_t best = 0;
  char winner = table.front().character;
  for (const TableEntry& entry : table) {
    const bool eligible = (entry.classes & classMask) != 0 && (entry.classes & kExcluded) == 0;
    // An eligible entry weighs 1 to 20000 and any other 0, which can never beat `best`. Ineligible
    // entries draw no number, so one pick uses at most 94 draws, rejected ones aside.
    const std::uint32_t weight = eligible ? 1 + random.below(kWeightRange) : 0;
    if (weight > best) {
      best = weight;
      winner = entry.character;
    }
  }
  return winner;
}

// A limit as a whole signed 32-bit decimal number; none for an empty or malformed text.
bool readInt(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  const char first = text.front();
  // strtoll would skip leading white space, so " 5" has to be refused here.
  if (!(first == '-' || first == '+' || (first >= '0' && first <= '9'))) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // Comparing `end` with the end of the text refuses "12x" and a lone "-", and errno catches
  // numbers too large for long long. `value` is written only on success.
  if (errno != 0 || end != text.c_str() + text.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

// A malformed limit, or one beyond 32 bits, is treated just like an absent one: the fallback
// applies and no error is raised.
int intLimit(const std::string& text, int fallback) {
  long long value = 0;
  return readInt(text, INT32_MIN, INT32_MAX, value) ? static_cast<int>(value) : fallback;
}

// A list setting's min-items as a count: absent, malformed, negative or 0 give 1.
std::uint32_t itemCount(const SettingMeta& meta) {
  long long value = 0;
  if (!readInt(meta.min_items(), 0, UINT32_MAX, value) || value == 0) return 1;
  if (value > kMostValues) {
    XIB_THROW("Cannot generate " + meta.min_items() + " values for the setting \"" + meta.id() +
              "\": at most " + std::to_string(kMostValues) + " values are generated.");
  }
  return static_cast<std::uint32_t>(value);
}

// A random text within the metadata's length limits. Limits outside 1-255 are brought into
// that range when the setting's own limits still hold; limits no length meets are an error,
// never an empty value.
std::string randomText(const SettingMeta& meta, const char* what) {
  int minLength = intLimit(meta.min_length(), kDefaultMinLength);
  int maxLength = intLimit(meta.max_length(), kDefaultMaxLength);
  // Only a low minimum and a high maximum are adjusted: "0" and "300" become 1 and 255, while a
  // maximum of "0" stays and is refused by pickPasswordChars.
  if (minLength < 1) minLength = 1;
  if (maxLength > kLongestPassword) maxLength = kLongestPassword;
  std::string text;
  if (pickPasswordChars(text, minLength, maxLength, kPasswordAllClasses, std::string()) < 0) {
    XIB_THROW(std::string(what) +
              " generation is not possible with the length limits of the "
              "setting \"" +
              meta.id() + "\" -- min length = \"" + meta.min_length() + "\", max length = \"" +
              meta.max_length() + "\".");
  }
  return text;
}

// A uniformly random number in [low, high] (at most 2^32 numbers).
long long randomBetween(long long low, long long high) {
  // The full 32-bit range holds 4294967296 numbers, one more than a std::uint32_t can hold, so
  // RandomSource::below cannot serve here and the draw is 64 bits wide.
  const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;  // at most 2^32
  std::uint64_t draw = 0;
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  do {
    korvel::crypto::randomBytes(&draw, sizeof draw);
  } while (draw >= limit);
  return low + static_cast<long long>(draw % span);
}

bool isNumeric(const std::string& type) {
  for (const std::string& numeric : kNumericTypes) {
    if (type == numeric) return true;
  }
  return false;
}

// Either returns all `count` values or throws; it never changes a setting itself, which lets
// callers replace old values only after success.
std::vector<std::string> makeValues(const SettingMeta& meta, SettingMeta::generate_t kind,
                                    std::uint32_t count) {
  std::vector<std::string> values;
  const std::string& type = meta.type();
  switch (kind) {
    case SettingMeta::GEN_GUID: {
      if (type != kTypeString) {
        XIB_THROW("GUID generation for the value type \"" + type + "\" is not supported.");
      }
      // An absent limit falls back to 36 and so never stands in the way. Limits of 5 and 15 are
      // refused, because 15 is below 36.
      if (intLimit(meta.min_length(), kGuidLength) > kGuidLength ||
          intLimit(meta.max_length(), kGuidLength) < kGuidLength) {
        XIB_THROW("String setting limitations -- min length = \"" + meta.min_length() +
                  "\", max length = \"" + meta.max_length() + "\" prevent GUID generation.");
      }
      for (std::uint32_t i = 0; i < count; ++i) values.push_back(createGUID());
      break;
    }
    case SettingMeta::GEN_PASSWORD:
      if (type != kTypeString) {
        XIB_THROW("Password generation for the value type \"" + type + "\" is not supported.");
      }
      for (std::uint32_t i = 0; i < count; ++i) values.push_back(randomText(meta, "Password"));
      break;
    case SettingMeta::GEN_RANDOM:
      if (type == kTypeEnum) {
        const Util::SharedList<SettingChoice> choices = meta.choices();
        // The first choice is read through begin() below, which needs a list that is not empty.
        if (choices.empty()) {
          XIB_THROW("Random value generation is not possible for the setting \"" + meta.id() +
                    "\": the enumeration has no choices.");
        }
        for (std::uint32_t i = 0; i < count; ++i) values.push_back(choices.begin()->id());
      } else if (isNumeric(type)) {
        // A missing bound leaves that side open to the 32-bit limit: min "1" without a max gives 1
        // to 2147483647.
        const int low = intLimit(meta.min(), INT32_MIN);
        const int high = intLimit(meta.max(), INT32_MAX);
        if (low > high) {
          XIB_THROW("Random value generation is not possible for the setting \"" + meta.id() +
                    "\": min = \"" + meta.min() + "\" is above max = \"" + meta.max() + "\".");
        }
        for (std::uint32_t i = 0; i < count; ++i) {
          values.push_back(std::to_string(randomBetween(low, high)));
        }
      } else {
        for (std::uint32_t i = 0; i < count; ++i) {
          std::string text = randomText(meta, "Random value");
          if (type == kTypeEmail) text += kEmailDomain;
          values.push_back(text);
        }
      }
      break;
    // Kinds without a case give an empty list and no error; a sequence needs the registry, so
    // generateValues deals with it before coming here.
    default:
      break;
  }
  return values;
}

}  // namespace

std::uint32_t randomBelow(std::uint32_t n) {
  RandomSource random(1);
  return random.below(n);
}

int pickPasswordChars(std::string& out, int minLength, int maxLength, unsigned classMask,
                      const std::string& exclusion) {
  if (minLength < 1 || maxLength < 1 || minLength > kLongestPassword ||
      maxLength > kLongestPassword || minLength > maxLength) {
    return -1;
  }
  const Table table = workingTable(exclusion);
  // Room for one length draw and 94 weights per character, so one fill normally serves the whole
  // text: a maximum of 15 gives 15 * 94 + 1 = 1411 numbers.
  RandomSource random(static_cast<std::size_t>(maxLength) * table.size() + 1);
  const int length =
      minLength +
      static_cast<int>(random.below(static_cast<std::uint32_t>(maxLength - minLength + 1)));
  std::string text;
  text.reserve(static_cast<std::size_t>(length));
  // Each character is picked on its own from all the classes in the mask, so a text may lack one
  // of them; checkPasswordClasses can tell.
  for (int i = 0; i < length; ++i) text.push_back(pickFrom(table, classMask, random));
  // `out` changes only here, after all the picking is done.
  out.swap(text);
  return length;
}

char pickPasswordChar(unsigned classMask, const std::string& exclusion) {
  RandomSource random(passwordTable().size());
  return pickFrom(workingTable(exclusion), classMask, random);
}

// Each class bit in the mask needs a character of its own: "abc1" with digits and upper case gives
// 1, since no capital is found. A mask of 0 asks for nothing and gives 0.
int checkPasswordClasses(const std::string& text, unsigned classMask, const std::string&) {
  for (unsigned bit : {kPasswordDigits, kPasswordPunctuation, kPasswordUpper, kPasswordLower}) {
    if ((classMask & bit) == 0) continue;
    bool found = false;
    for (const TableEntry& entry : passwordTable()) {
      if ((entry.classes & bit) != 0 && text.find(entry.character) != std::string::npos) {
        found = true;
        break;
      }
    }
    if (!found) return 1;
  }
  return 0;
}

// Adds to the values the setting already has, whereas generateValues replaces them.
void generateSettingValues(Setting& setting, SettingMeta::generate_t kind, std::uint32_t count) {
  for (const std::string& value : makeValues(setting.getMeta(), kind, count)) {
    setting.appendValue(value);
  }
}

void generateValues(Setting& setting, const SettingsPackageConfiguration& configuration,
                    SettingSequences& registry) {
  const SettingMeta meta = setting.getMeta();
  const SettingMeta::generate_t kind = meta.generate();
  // Leaves before resetValues, so a setting that generates nothing keeps its values.
  if (kind == SettingMeta::GEN_NO) return;
  if (kind == SettingMeta::GEN_SEQUENCE) {
    // A sequence yields a single number, even for a multi-value setting; min-items is not looked
    // at.
    const std::int32_t next =
        registry.getSequence(configuration.getSeries() + meta.serviceId() + meta.id());
    setting.setValue(std::to_string(next));
    return;
  }
  // A setting that already has values gets the same number of new ones; min-items counts only when
  // it is empty.
  std::uint32_t count = setting.size();
  if (count == 0) count = meta.isMultiValue() ? itemCount(meta) : 1;
  // Made first, so that a failure leaves the setting's values as they were.
  const std::vector<std::string> values = makeValues(meta, kind, count);
  setting.resetValues();
  for (const std::string& value : values) setting.appendValue(value);
}

// Uses GEN_RANDOM whatever kind the metadata names, and takes the count from the metadata alone,
// not from the values present. The unnamed parameters keep the signature the same as that of
// generateValues.
void generateRandomValues(Setting& setting, const SettingsPackageConfiguration&,
                          SettingSequences&) {
  const SettingMeta meta = setting.getMeta();
  generateSettingValues(setting, SettingMeta::GEN_RANDOM,
                        meta.isMultiValue() ? itemCount(meta) : 1);
}

}  // namespace Controller
}  // namespace Xib
