// korvel_str_replace: many search strings replaced in one pass over the subject.
//
// At each position the longest search string that the subject continues with is replaced
// (strtr's rule); replaced text is not scanned again. The pairs are sorted once; a position is
// looked up by a binary search among the pairs that begin with its byte, and runs of bytes that
// begin no search string are copied whole. Lengths bound every comparison, so search strings
// and subjects may hold NUL bytes.
//
// The handler is an engine frame throughout (no C++ object with a destructor): converting an
// element may run PHP code (__toString, an error handler), and the memory limit may end the
// request while the result grows.
#include "Handler.h"

extern "C" {
#include <zend_exceptions.h>
#include <zend_smart_str.h>
}

#include <algorithm>
#include <cstring>

using namespace korvel_util::php;

namespace {

struct Pair {
  const char* search;
  size_t searchLength;
  const char* replace;
  size_t replaceLength;
  uint32_t order;   // position among the arguments
  int32_t shorter;  // the longest other search string that is a proper prefix of this one, or -1
};

// memcmp order, a prefix before the longer string.
int compareBytes(const char* a, size_t aLength, const char* b, size_t bLength) {
  const int c = std::memcmp(a, b, std::min(aLength, bLength));
  if (c != 0) return c;
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

bool isPrefix(const Pair& shorter, const Pair& longer) {
  return shorter.searchLength < longer.searchLength &&
         std::memcmp(shorter.search, longer.search, shorter.searchLength) == 0;
}

// Room for `add` more bytes, growing by at least the current length: smart_str alone grows to
// the next page only, which copies the whole result again and again under a plain allocator.
void reserve(smart_str* out, size_t add) {
  const size_t length = out->s ? ZSTR_LEN(out->s) : 0;
  if (out->s == nullptr || length + add >= out->a) smart_str_alloc(out, std::max(add, length), 0);
}

void wrongArguments() { zend_throw_error(nullptr, "Wrong arguments to korvel_str_replace"); }

// Frees the pair table and releases the converted strings the pairs borrowed.
void release(Pair* pairs, zend_string** held, uint32_t heldCount) {
  efree(pairs);
  if (held == nullptr) return;
  for (uint32_t i = 0; i < heldCount; ++i) zend_string_release(held[i]);
  efree(held);
}

// The longest pair that the subject at `at` (`remaining` bytes left) begins with, or -1;
// [lo, hi) are the pairs whose search string begins with the byte at `at`.
int32_t findPair(const Pair* pairs, uint32_t lo, uint32_t hi, const char* at, size_t remaining) {
  // The last pair in [lo, hi) whose search string sorts at or before the subject's rest.
  uint32_t begin = lo, end = hi;
  while (begin < end) {
    const uint32_t mid = begin + (end - begin) / 2;
    const Pair& p = pairs[mid];
    const size_t n = std::min(p.searchLength, remaining);
    const int c = std::memcmp(p.search, at, n);
    if (c < 0 || (c == 0 && p.searchLength <= remaining)) {
      begin = mid + 1;
    } else {
      end = mid;
    }
  }
  if (begin == lo) return -1;
  int32_t candidate = static_cast<int32_t>(begin - 1);
  const Pair& p = pairs[candidate];
  // Every search string that the subject begins with is a prefix of this candidate no longer
  // than what the two have in common.
  const size_t n = std::min(p.searchLength, remaining);
  size_t common = 0;
  while (common < n && p.search[common] == at[common]) ++common;
  while (candidate >= 0 && pairs[candidate].searchLength > common) {
    candidate = pairs[candidate].shorter;
  }
  return candidate;
}

}  // namespace

ZEND_FUNCTION(korvel_str_replace) {
  HashTable* searchArray = nullptr;
  zend_string* searchString = nullptr;
  HashTable* replaceArray = nullptr;
  zend_string* replaceString = nullptr;
  zend_string* subject;
  ZEND_PARSE_PARAMETERS_START(3, 3)
  Z_PARAM_ARRAY_HT_OR_STR(searchArray, searchString)
  Z_PARAM_ARRAY_HT_OR_STR(replaceArray, replaceString)
  Z_PARAM_STR(subject)
  ZEND_PARSE_PARAMETERS_END();

  // 1. The pairs, with the strings they borrow held until the end.
  uint32_t count = 0;
  uint32_t heldCount = 0;
  Pair* pairs = nullptr;
  zend_string** held = nullptr;
  if (searchString != nullptr && replaceString != nullptr) {
    if (ZSTR_LEN(searchString) == 0) RETURN_STR_COPY(subject);
    pairs = static_cast<Pair*>(emalloc(sizeof(Pair)));
    pairs[0] = Pair{ZSTR_VAL(searchString),
                    ZSTR_LEN(searchString),
                    ZSTR_VAL(replaceString),
                    ZSTR_LEN(replaceString),
                    0,
                    -1};
    count = 1;
  } else if (searchArray != nullptr && replaceArray != nullptr) {
    const uint32_t n = zend_hash_num_elements(searchArray);
    if (n != zend_hash_num_elements(replaceArray)) {
      wrongArguments();
      RETURN_THROWS();
    }
    pairs = static_cast<Pair*>(safe_emalloc(n ? n : 1, sizeof(Pair), 0));
    held = static_cast<zend_string**>(safe_emalloc(n ? n : 1, 2 * sizeof(zend_string*), 0));
    HashPosition position;
    zend_hash_internal_pointer_reset_ex(replaceArray, &position);
    zval* searchValue;
    ZEND_HASH_FOREACH_VAL(searchArray, searchValue) {
      zval* replaceValue = zend_hash_get_current_data_ex(replaceArray, &position);
      if (replaceValue == nullptr) break;
      zend_hash_move_forward_ex(replaceArray, &position);
      // A conversion fails only with an exception, handled after the loop.
      zend_string* s = zval_try_get_string(searchValue);
      if (s == nullptr) break;
      held[heldCount++] = s;
      zend_string* r = zval_try_get_string(replaceValue);
      if (r == nullptr) break;
      held[heldCount++] = r;
      if (ZSTR_LEN(s) == 0) continue;  // an empty search string never matches
      pairs[count] = Pair{ZSTR_VAL(s), ZSTR_LEN(s), ZSTR_VAL(r), ZSTR_LEN(r), count, -1};
      ++count;
    }
    ZEND_HASH_FOREACH_END();
    // __toString may have thrown, or an error handler called for a warning.
    if (EG(exception)) {
      release(pairs, held, heldCount);
      RETURN_THROWS();
    }
  } else {
    wrongArguments();
    RETURN_THROWS();
  }

  // 2. Sorted by search string; of equal ones the first given stays.
  std::sort(pairs, pairs + count, [](const Pair& a, const Pair& b) {
    const int c = compareBytes(a.search, a.searchLength, b.search, b.searchLength);
    return c != 0 ? c < 0 : a.order < b.order;
  });
  uint32_t unique = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (unique > 0 && pairs[unique - 1].searchLength == pairs[i].searchLength &&
        std::memcmp(pairs[unique - 1].search, pairs[i].search, pairs[i].searchLength) == 0) {
      continue;
    }
    pairs[unique++] = pairs[i];
  }
  count = unique;
  // A proper prefix of pair i sorts before it, and is i-1 or on the prefix chain of i-1.
  uint32_t first[256];
  uint32_t last[256];
  bool starts[256];
  std::fill(first, first + 256, 0u);
  std::fill(last, last + 256, 0u);
  std::fill(starts, starts + 256, false);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t c = static_cast<int32_t>(i) - 1;
    while (c >= 0 && !isPrefix(pairs[c], pairs[i])) c = pairs[c].shorter;
    pairs[i].shorter = c;
    const unsigned char b = static_cast<unsigned char>(pairs[i].search[0]);
    if (!starts[b]) {
      starts[b] = true;
      first[b] = i;
    }
    last[b] = i + 1;
  }

  // 3. One pass over the subject.
  const char* at = ZSTR_VAL(subject);
  const char* const end = at + ZSTR_LEN(subject);
  smart_str out = {};
  smart_str_alloc(&out, ZSTR_LEN(subject), 0);
  while (at < end) {
    const char* run = at;
    while (run < end && !starts[static_cast<unsigned char>(*run)]) ++run;
    if (run != at) {
      reserve(&out, static_cast<size_t>(run - at));
      smart_str_appendl(&out, at, static_cast<size_t>(run - at));
      at = run;
      if (at == end) break;
    }
    const unsigned char b = static_cast<unsigned char>(*at);
    const int32_t found = findPair(pairs, first[b], last[b], at, static_cast<size_t>(end - at));
    if (found < 0) {
      reserve(&out, 1);
      smart_str_appendc(&out, *at);
      ++at;
    } else {
      reserve(&out, pairs[found].replaceLength);
      smart_str_appendl(&out, pairs[found].replace, pairs[found].replaceLength);
      at += pairs[found].searchLength;
    }
    if (memoryLimitReached()) break;
  }
  release(pairs, held, heldCount);
  if (memoryLimitReached()) {
    smart_str_free(&out);
    RETURN_NULL();
  }
  RETURN_STR(smart_str_extract(&out));
}
