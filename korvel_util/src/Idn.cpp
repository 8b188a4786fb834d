/*
 * Converts domain names to their ASCII or Unicode form with ICU's UTS46 processing. Both public
 * conversions go through one routine, which borrows a cached ICU object, converts, and turns
 * either kind of ICU failure into an exception. The cached objects are made on first use under a
 * lock and then used outside it. The shutdown call deletes them, so it must not run while a
 * conversion is in progress.
 */
#include "korvel_util/Idn.h"

#include "winutil/Text.h"
#include "winutil/vexception.h"

#include <unicode/idna.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <mutex>

namespace korvel_util {
namespace {

// One object per STD3 switch: a caller keeps using the one it was given outside the lock, so
// asking for the other switch must not delete it.
struct Shared {
  // Guards the filling and clearing of the slots, not the use of the objects in them.
  std::mutex lock;
  std::unique_ptr<icu::IDNA> idna[2];
};

// Never destroyed with the static objects: a PHP module may be asked at any point of exit.
Shared& shared() {
  static Shared* instance = new Shared;
  return *instance;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

enum class Direction { kAscii, kUnicode };

std::string convert(const std::string& name, bool std3, Direction direction) {
  const icu::IDNA& idna = uts46Instance(std3);
  // The explicit length carries a name with an embedded zero byte over whole instead of cutting it
  // there.
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  icu::UnicodeString result;
  icu::IDNAInfo info;
  // ICU calls return at once when handed a status that already holds a failure, so it has to start
  // as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  const bool ascii = direction == Direction::kAscii;
  if (ascii) {
    idna.nameToASCII(source, result, info, status);
  } else {
    idna.nameToUnicode(source, result, info, status);
  }
  // Used only in the error messages; the conversion itself works on the original bytes.
  const std::string shown = winutil::sanitizeUtf8(name);
  if (U_FAILURE(status)) {
    throw winutil::vexception(winutil::formatString(
        ascii ? "Unable to convert a whole domain name '%s' into its ASCII form for DNS lookup "
                "using UTS46, name of the error code: %s."
              : "Unable to convert a whole domain name '%s' into its Unicode form for "
                "human-readable display using UTS46, name of the error code: %s.",
        shown.c_str(), u_errorName(status)));
  }
  // Faults in the name itself are reported here while status still says success, so both checks
  // are needed. With any bit set the result is dropped, even if ICU filled it in.
  const std::uint32_t errors = info.getErrors();
  if (errors != 0) {
    throw winutil::vexception(
        winutil::formatString(
            ascii ? "Unable to convert a whole domain name '%s' into its ASCII form for DNS lookup "
                    "using UTS46. IDNA error bit set: %u."
                  : "Unable to convert a whole domain name '%s' into its Unicode form for "
                    "human-readable display. IDNA error bit set: %u",
            shown.c_str(), errors) +
        "\n" + idnaErrorText(errors));
  }
  return toUtf8(result);
}

}  // namespace

// The reference stays valid until idnShutdown, because a filled slot is not replaced before then.
const icu::IDNA& uts46Instance(bool std3) {
  Shared& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  std::unique_ptr<icu::IDNA>& slot = s.idna[std3 ? 1 : 0];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t options = UIDNA_CHECK_BIDI | (std3 ? UIDNA_USE_STD3_RULES : 0);
    std::unique_ptr<icu::IDNA> made(icu::IDNA::createUTS46Instance(options, status));
    if (U_FAILURE(status) || !made) {
      throw winutil::vexception(
          std::string("Unable to create an IDNA instance, name of the error code: ") +
          u_errorName(status) + ".");
    }
    // The slot is set only after creation succeeded, so a failed attempt leaves it empty and the
    // next call tries again.
    slot = std::move(made);
  }
  return *slot;
}

std::string idnToAscii(const std::string& name, bool std3) {
  return convert(name, std3, Direction::kAscii);
}

std::string idnToUnicode(const std::string& name, bool std3) {
  return convert(name, std3, Direction::kUnicode);
}

// Joins one line of text for each known bit, in table order. For 24, which is 8 for a leading and
// 16 for a trailing hyphen, it returns two lines.
std::string idnaErrorText(std::uint32_t bits) {
  static const struct {
    std::uint32_t bit;
    const char* text;
  } kTexts[] = {
      {UIDNA_ERROR_EMPTY_LABEL,
       "A non-final domain name label (or the whole domain name) is empty."},
      {UIDNA_ERROR_LABEL_TOO_LONG, "A domain name label is longer than 63 bytes."},
      {UIDNA_ERROR_DOMAIN_NAME_TOO_LONG,
       "A domain name is longer than 255 bytes in its storage form."},
      {UIDNA_ERROR_LEADING_HYPHEN, "A label starts with a hyphen-minus ('-')."},
      {UIDNA_ERROR_TRAILING_HYPHEN, "A label ends with a hyphen-minus ('-')."},
      {UIDNA_ERROR_HYPHEN_3_4,
       "A label contains hyphen-minus ('-') in the third and fourth positions."},
      {UIDNA_ERROR_LEADING_COMBINING_MARK, "A label starts with a combining mark."},
      {UIDNA_ERROR_DISALLOWED, "A label or domain name contains disallowed characters."},
      {UIDNA_ERROR_PUNYCODE, "A label starts with \"xn--\" but does not contain valid Punycode."},
      {UIDNA_ERROR_LABEL_HAS_DOT, "A label contains a dot=full stop."},
      {UIDNA_ERROR_INVALID_ACE_LABEL, "An ACE label does not contain a valid label string."},
      {UIDNA_ERROR_BIDI,
       "A label does not meet the IDNA BiDi requirements (for right-to-left characters)."},
      {UIDNA_ERROR_CONTEXTJ, "A label does not meet the IDNA CONTEXTJ requirements."},
      {UIDNA_ERROR_CONTEXTO_PUNCTUATION,
       "A label does not meet the IDNA CONTEXTO requirements for punctuation characters."},
      {UIDNA_ERROR_CONTEXTO_DIGITS,
       "A label does not meet the IDNA CONTEXTO requirements for digits."},
  };
  std::string out;
  for (const auto& entry : kTexts) {
    if (bits & entry.bit) {
      out += entry.text;
      out += '\n';
    }
  }
  // Reached with an empty string when bits is 0 or holds only bits outside the table. An unknown
  // bit next to a known one adds nothing.
  return out.empty() ? "Unspecified or empty IDNA error bit set." : out;
}

// Leaves references from uts46Instance dangling. A later conversion still works, since an empty
// slot is filled again on demand.
void idnShutdown() {
  Shared& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  s.idna[0].reset();
  s.idna[1].reset();
}

}  // namespace korvel_util
