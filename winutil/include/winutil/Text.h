// Text conversion and formatting.
//
// Text inside the library is UTF-8 (std::string); UTF-16 appears only where bytes leave the
// library in that form (log files, the service pipe). cstr/wstr convert between the library's
// text and the bytes of a code page: the ANSI code pages (CP_ACP, CP_OEMCP, CP_MACCP,
// CP_THREAD_ACP) are UTF-8 here, like CP_UTF8; 20127 is US-ASCII. Invalid input is replaced,
// never reported (U+FFFD, or "?" in ASCII); an unknown code page throws through
// throwOSException with code 87.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace winutil {

constexpr std::uint32_t CP_ACP = 0;
constexpr std::uint32_t CP_OEMCP = 1;
constexpr std::uint32_t CP_MACCP = 2;
constexpr std::uint32_t CP_THREAD_ACP = 3;
constexpr std::uint32_t CP_US_ASCII = 20127;
constexpr std::uint32_t CP_UTF8 = 65001;

// The library's text to the bytes of the code page.
std::string cstr(const std::string& text, std::uint32_t codePage);
// Bytes of the code page to the library's text.
std::string wstr(const std::string& text, std::uint32_t codePage);

// UTF-8 <-> UTF-16 (host order); malformed input becomes U+FFFD.
std::u16string toUtf16(const std::string& text);
std::string fromUtf16(const std::u16string& text);
// Whether the text is well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUtf8(const std::string& text);
// The text with every malformed sequence replaced by U+FFFD.
std::string sanitizeUtf8(const std::string& text);

// printf-style formatting; the format is checked at compile time. The text is accepted once it
// needs fewer characters than the buffer, which starts at 100 and doubles below 10485760; a
// longer text or a format error gives "Error on try call vaformat" (returned, not thrown). The
// result ends at the first NUL of the formatted text. Throws only when memory runs out.
std::string vaformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The non-empty pieces of text between any of the separator characters (bytes).
std::vector<std::string> split(const std::string& text, const std::string& separators);

// Appends pieces of text between delimiters to target; with emptyCount n > 0, every n-th
// consecutive delimiter that follows a delimiter or begins the text yields an empty piece.
// True when target is not empty afterwards.
bool splitString(std::vector<std::string>& target, const std::string& text,
                 const std::string& delimiters, unsigned emptyCount);

// The bytes that Base64 text encodes, read leniently: characters outside the alphabet ("=",
// blanks, line breaks among them) are skipped, a final group of 2 or 3 characters gives 1 or 2
// bytes and a single left-over character gives nothing. Never fails on content.
std::vector<std::uint8_t> decodeBase64Text(const std::string& text);

// A new GUID as 36 lower-case characters (8-4-4-4-12, no braces). Both kinds are random
// (version 4) here: the time-based kind served only to be unique. A failing generator raises
// the RunTime error "Unable to create GUID".
std::string createGuidString(bool random);
inline std::string newGuidString(bool random) { return createGuidString(random); }

// Compares dotted decimal versions ("10.2" < "10.10"); -1, 0 or 1.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace winutil
