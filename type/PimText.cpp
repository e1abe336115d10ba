/*
 * Makes, measures, compares, searches and edits NUL-terminated UTF-8 texts that live in heap
 * blocks registered with a release function. An edit typically decodes its input to UTF-16 with
 * ICU, works on the units, encodes the result and hands it to one helper that makes the block.
 * Positions are 1-based and, like lengths, count UTF-16 units, not bytes or characters. Equality,
 * order and substring search share one folding step, while wildcards and regular expressions go to
 * the C library under a fixed locale. Some operations return an argument itself when there is
 * nothing to change, so a caller can't assume that a result is a new block.
 */
#include "type/PimText.h"

#include <fnmatch.h>
#include <locale.h>
#include <regex.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimLog.h"
#include "type/PimReal.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimInteger.h"
#include "type/list/PimList_PimText.h"

const char *PimText__moduleDetails =
    "{ \"title\" : \"Text\", \"description\" : \"A Unicode (UTF-8) text string.\", "
    "\"keywords\" : [ \"char *\", \"character\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"Carbon.framework\", \"PimInteger\", \"PimReal\", \"PimTextCase\", "
    "\"PimList_PimInteger\", \"PimList_PimText\", ] }";

namespace {

// --- heap blocks ---

// Copies the bytes into a new block, registered with free and the making operation's name.
PimText registered(std::string_view bytes, std::source_location where = std::source_location::current()) {
  auto *block = static_cast<char *>(std::malloc(bytes.size() + 1));
  if (!block) return nullptr;
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  // The default argument is evaluated where registered is called, so the line and function
  // recorded are the caller's, not this helper's. The block comes from malloc and so must be
  // paired with free.
  PimRegisterF(block, std::free, "type/PimText", where.line(), where.function_name(), "text");
  return block;
}

// Frees a text that nobody holds, as an operation does with texts it made for its own use.
void dispose(PimText text) {
  // The retain comes first so that the release has a hold to give up.
  PimRetain(text);
  PimRelease(text);
}

// --- UTF-8 and UTF-16 ---

// Whether the bytes up to the first NUL (or the end of the view) are well-formed UTF-8
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF). A sequence cut short by
// the end counts as well-formed only when acceptCutEnd is set.
bool isWellFormedUtf8(std::string_view bytes, bool acceptCutEnd) {
  std::size_t i = 0, n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n && at(i) != 0) {
    unsigned char lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    // Four leads narrow this range. E0 80 80 would be an overlong NUL, so E0 needs A0 or more; ED
    // A0 80 would be the surrogate U+D800, so ED stops at 9F; F0 needs 90 or more to pass U+FFFF;
    // F4 90 80 80 would be U+110000, so F4 stops at 8F.
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    // C0 and C1 could only spell values below 0x80 in two bytes, so they fall through to the final
    // else, as do stray continuation bytes and leads from F5 up.
    if (lead >= 0xC2 && lead <= 0xDF)
      extra = 1;
    else if (lead == 0xE0)
      extra = 2, low = 0xA0;
    else if (lead == 0xED)
      extra = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
      extra = 2;
    else if (lead == 0xF0)
      extra = 3, low = 0x90;
    else if (lead == 0xF4)
      extra = 3, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
      extra = 3;
    else
      return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      // A NUL inside a sequence counts as the end too. E2 82 and then the end gives acceptCutEnd,
      // whereas E2 41 is refused either way, because 41 is no continuation byte.
      if (i + k >= n || at(i + k) == 0) return acceptCutEnd;
      unsigned char c = at(i + k);
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool isValid(PimText text) { return text && isWellFormedUtf8(text, false); }

// The text's UTF-16 units, or nothing for the missing text and for bytes that aren't UTF-8.
std::optional<std::u16string> utf16(PimText text) {
  if (!text) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // The first call has no buffer and only measures. ICU reports a buffer overflow for that, which
  // is expected here; another failure means that the bytes aren't UTF-8.
  u_strFromUTF8(nullptr, 0, &length, text, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  // ICU functions return at once when the status already holds a failure, so the overflow from
  // measuring must be cleared before the real conversion.
  status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), length, nullptr, text, -1, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return units;
}

// UTF-8 of the units; a lone surrogate (a cut through a pair) becomes U+FFFD.
std::string utf8(std::u16string_view units) {
  // ICU takes 32-bit lengths, so a longer run of units gives an empty string instead of a
  // truncated count.
  if (units.empty() || units.size() > INT32_MAX) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  auto count = static_cast<int32_t>(units.size());
  u_strToUTF8WithSub(nullptr, 0, &length, units.data(), count, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(bytes.data(), length, nullptr, units.data(), count, 0xFFFD, nullptr, &status);
  return U_FAILURE(status) ? std::string() : bytes;
}

// --- the comparison foldings ---

// Full-width and half-width forms become their normal forms, then everything is decomposed
// canonically, so that texts that differ only in those ways compare the same.
std::u16string folded(std::u16string_view units, bool ignoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return std::u16string(units);

  icu::UnicodeString widened;
  // The false argument makes an alias of the units without copying them or expecting a terminator,
  // so the units must outlive source.
  icu::UnicodeString source(false, units.data(), static_cast<int32_t>(units.size()));
  for (int32_t i = 0; i < source.length();) {
    UChar32 c = source.char32At(i);
    // Only width variants are replaced through NFKD: full-width "A" (U+FF21) becomes plain "A",
    // but the ligature U+FB01 stays distinct from "fi", which a full NFKD pass would make equal.
    int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString normal;
    if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getRawDecomposition(c, normal))
      widened.append(normal);
    else
      widened.append(c);
    i += U16_LENGTH(c);
  }
  // This makes U+00C9 and "E" followed by U+0301 the same two units.
  icu::UnicodeString result = nfd->normalize(widened, status);
  if (ignoreCase) {
    result.foldCase(U_FOLD_CASE_DEFAULT);
    // Case folding can produce characters that are not decomposed, so the result is normalised
    // again.
    result = nfd->normalize(result, status);
  }
  if (U_FAILURE(status)) return std::u16string(units);
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}

// Negative, zero or positive as a sorts before, with or after b, in code point order.
int compareFolded(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  std::u16string fa = folded(a, ignoreCase), fb = folded(b, ignoreCase);
  // The last argument asks for code point order. U+1F600 starts with the unit D83D, which is below
  // E000, yet it must sort after U+E000.
  return u_strCompare(fa.data(), static_cast<int32_t>(fa.size()), fb.data(), static_cast<int32_t>(fb.size()), true);
}

bool isLessThan(PimText a, PimText b, bool ignoreCase) {
  // A missing text sorts after a present one, and two missing texts are not less than each other.
  if (!a || !b) return a && !b;
  auto ua = utf16(a), ub = utf16(b);
  if (!ua || !ub) return false;
  return compareFolded(*ua, *ub, ignoreCase) < 0;
}

}  // namespace

// --- making ---

PimText PimText_make(const char *unquotedString) { return registered(unquotedString ? unquotedString : ""); }

// Scans at most maxLength bytes for the terminator, so a short text is never read past its end.
PimText PimText_makeWithMaxLength(const void *bytes, const uint64_t maxLength) {
  // Missing bytes give an empty text here, whereas PimText_makeFromData gives null for them and
  // for a size of 0.
  if (!bytes) return registered("");
  auto *chars = static_cast<const char *>(bytes);
  std::size_t bound = maxLength > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(maxLength);
  return registered(std::string_view(chars, strnlen(chars, bound)));
}

PimText PimText_makeFromData(const void *data, const uint64_t size) {
  if (!data || size == 0) return nullptr;
  auto *chars = static_cast<const char *>(data);
  std::size_t bound = size > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(size);
  // The check covers the same bytes that are copied below, up to the first NUL or the size. A last
  // sequence that the size cuts through doesn't cause a refusal, but other malformed bytes do.
  if (!isWellFormedUtf8(std::string_view(chars, strnlen(chars, bound)), true)) return nullptr;
  return PimText_makeWithMaxLength(data, size);
}

PimText PimText_makeFromUtf16(const char16_t *units, const uint64_t count) {
  if (!units) return nullptr;
  return registered(utf8(std::u16string_view(units, count)));
}

PimText PimText_makeFromUtf32(const uint32_t *values, const uint64_t count) {
  if (!values || count == 0 || count > INT32_MAX) return registered("");
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // UChar32 is the signed type of the same width, so the values can be read in place.
  auto *points = reinterpret_cast<const UChar32 *>(values);
  u_strFromUTF32(nullptr, 0, &length, points, static_cast<int32_t>(count), &status);
  // One surrogate or value above U+10FFFF makes the conversion fail, and then the whole result is
  // an empty text.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return registered("");
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF32(units.data(), length, nullptr, points, static_cast<int32_t>(count), &status);
  return registered(U_FAILURE(status) ? std::string() : utf8(units));
}

PimText PimText_makeFromMacRoman(const char *data) {
  if (!data) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("macintosh", &status), &ucnv_close);
  if (U_FAILURE(status)) return nullptr;
  // With the stop callback, a byte that can't be converted sets a failure status and the function
  // returns null, instead of a substitute character slipping into the text.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // The cap keeps the buffer size below within 32 bits: 1073741823 * 2 + 1 is exactly INT32_MAX.
  // Longer data is cut at the cap.
  auto size = static_cast<int32_t>(std::min<std::size_t>(std::strlen(data), INT32_MAX / 2));
  std::u16string units(static_cast<std::size_t>(size) * 2 + 1, u'\0');
  int32_t length =
      ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), data, size, &status);
  if (U_FAILURE(status)) return nullptr;
  units.resize(static_cast<std::size_t>(length));
  return registered(utf8(units));
}

// Returns a plain malloc block, not a registered text, so the caller frees it with free. It is
// null if formatting or allocation fails.
char *PimText_format(const char *format, ...) {
  va_list args, measure;
  va_start(args, format);
  // Measuring uses up an argument list, so it works on a copy and leaves args for the real
  // formatting.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  char *text = nullptr;
  if (length >= 0 && (text = static_cast<char *>(std::malloc(static_cast<std::size_t>(length) + 1))))
    std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
  va_end(args);
  return text;
}

// --- value-type family ---

PimText PimText_makeFromJson(json_object *js) {
  // Other JSON types, and a null object, give a missing text. A JSON string that contains a NUL
  // character is cut there, because PimText_make reads up to the first NUL.
  if (!json_object_is_type(js, json_type_string)) return nullptr;
  return PimText_make(json_object_get_string(js));
}

json_object *PimText_getJson(const PimText value) { return value ? json_object_new_string(value) : nullptr; }

char *PimText_getSummary(const PimText value) {
  // A missing and an empty text share this placeholder. It is duplicated because the caller frees
  // the summary, as it does the formatted one below.
  if (PimText_isEmpty(value)) return strdup("<code>&#0;</code>");
  PimText shown = PimText_truncateWithEllipsis(value, 1024, 1);
  std::string escaped;
  // One pass over the original bytes means that the ampersand of an added entity isn't escaped
  // again.
  for (const char *p = shown; *p; ++p) {
    if (*p == '&')
      escaped += "&amp;";
    else if (*p == '<')
      escaped += "&lt;";
    else
      escaped += *p;
  }
  // A text of at most 1024 units comes back from the truncation as value itself, which belongs to
  // the caller and must not be released here.
  if (shown != value) dispose(shown);
  return PimText_format("<code>%s</code>", escaped.c_str());
}

PimText PimText_makeFromString(const char *str) { return pim::type::fromString(str, PimText_makeFromJson); }

char *PimText_getString(const PimText value) { return pim::type::toString(PimText_getJson(value)); }

void PimText_retain(PimText value) { PimRetain(value); }

void PimText_release(PimText value) { PimRelease(value); }

// --- queries ---

uint64_t PimText_length(const PimText text) {
  // A character above U+FFFF, such as U+1F600, counts as 2 here and as 4 in PimText_byteCount.
  // Bytes that aren't UTF-8 give a length of 0.
  auto units = utf16(text);
  return units ? units->size() : 0;
}

uint64_t PimText_byteCount(const PimText text) { return text ? std::strlen(text) : 0; }

bool PimText_isEmpty(const PimText text) { return !text || !*text; }

bool PimText_isPopulated(const PimText text) { return !PimText_isEmpty(text); }

uint32_t *PimText_getUtf32Values(const PimText text, uint64_t *outLength) {
  auto units = utf16(text);
  std::vector<uint32_t> points;
  if (units)
    for (std::size_t i = 0; i < units->size();) {
      UChar32 c;
      // Reads a surrogate pair as one code point and moves i past both units.
      U16_NEXT(units->data(), i, units->size(), c);
      points.push_back(U_IS_SURROGATE(c) ? u'?' : static_cast<uint32_t>(c));
    }
  // The count is stored before the early return, so a caller that gets null for an empty text
  // still reads 0.
  if (outLength) *outLength = points.size();
  if (points.empty()) return nullptr;
  // This array is an unregistered malloc block that the caller frees.
  auto *values = static_cast<uint32_t *>(std::malloc(points.size() * sizeof(uint32_t)));
  if (values) std::memcpy(values, points.data(), points.size() * sizeof(uint32_t));
  return values;
}

// --- comparison ---

bool PimText_areEqual(const PimText text1, const PimText text2) {
  // Comparing pointers first makes two missing texts equal, and a text equal to itself even if its
  // bytes aren't UTF-8. Two separate blocks with such bytes are unequal.
  if (text1 == text2) return true;
  if (!text1 || !text2) return false;
  auto a = utf16(text1), b = utf16(text2);
  if (!a || !b) return false;
  return compareFolded(*a, *b, false) == 0;
}

bool PimText_isLessThan(const PimText a, const PimText b) { return isLessThan(a, b, false); }

bool PimText_isLessThanCaseInsensitive(const PimText a, const PimText b) { return isLessThan(a, b, true); }

// --- editing ---

namespace {

// Units from 1-based position start, length units long, clamped to the text; 64-bit throughout.
std::u16string_view unitRange(std::u16string_view units, int64_t start, int64_t length) {
  auto total = static_cast<int64_t>(units.size());
  // Positions before the text use up part of the length: start 0 with length 3 covers 0, 1 and 2,
  // so it becomes start 1 with length 2.
  if (start <= 0) {
    length = start + length - 1;
    start = 1;
  }
  if (start > total || length <= 0) return {};
  // With 5 units, start 4 and length 10, this leaves 5 - 4 + 1 = 2 units.
  if (length > total - start + 1) length = total - start + 1;
  // The view points into the caller's units, so they must stay alive until it has been encoded or
  // copied.
  return units.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

}  // namespace

PimText PimText_substring(const PimText string, int32_t startIndex, int32_t length) {
  auto units = utf16(string);
  // A missing or malformed text gives an empty text, not null.
  if (!units) return registered("");
  return registered(utf8(unitRange(*units, startIndex, length)));
}

PimText PimText_append(const PimText *texts, const uint64_t textsCount) {
  // No parts at all give null, but parts that are all skipped as missing or malformed give an
  // empty text.
  if (textsCount == 0 || !texts) return nullptr;
  std::string joined;
  for (uint64_t i = 0; i < textsCount; ++i)
    if (isValid(texts[i])) joined += texts[i];
  return registered(joined);
}

PimText PimText_truncateWithEllipsis(const PimText subject, int32_t maxLength, int32_t where) {
  auto units = utf16(subject);
  if (!subject) return registered("");
  uint64_t length = units ? units->size() : 0;
  // The subject itself is returned, not a copy. A negative maxLength widens to a huge unsigned
  // number, so the text comes back whole. Malformed text has length 0 and leaves here too, so
  // units is set below.
  if (length <= static_cast<uint64_t>(static_cast<int64_t>(maxLength))) return subject;
  auto total = static_cast<int64_t>(length);
  // With "abcdef" and a limit of 2, where 1 gives "ab" and then the ellipsis, and where 0 gives
  // the ellipsis and then "ef". The ellipsis comes on top of the limit, so the result has 3 units.
  std::u16string_view kept =
      where == 1 ? unitRange(*units, 1, maxLength) : unitRange(*units, total - maxLength + 1, maxLength);
  std::string ellipsis = "\u2026";
  return registered(where == 0 ? ellipsis + utf8(kept) : utf8(kept) + ellipsis);
}

PimText PimText_appendWithSeparator(PimList_PimText texts, const PimText separator, const bool includeEmptyParts) {
  std::vector<PimText> parts;
  PimListForeach_PimText(texts, [&](PimText item) {
    if (!includeEmptyParts && PimText_isEmpty(item)) return true;
    // The separator goes in front of each part but the first one kept, so skipped empty items
    // leave no doubled separators. The vector only borrows the texts until they are joined.
    if (!parts.empty()) parts.push_back(separator);
    parts.push_back(item);
    return true;
  });
  return PimText_append(parts.data(), parts.size());
}

PimText PimText_insert(const PimText string, int32_t position, const PimText newString) {
  // When either text is missing, the other is returned as it is, without a new block.
  if (!newString) return string;
  if (!string) return newString;
  auto units = utf16(string);
  uint64_t length = units ? units->size() : 0;
  // A position past the last unit appends. Malformed text has length 0, so a positive position
  // also ends here.
  if (position > 0 && length < static_cast<uint64_t>(position)) {
    PimText parts[] = {string, newString};
    return PimText_append(parts, 2);
  }
  if (position <= 1) {
    PimText parts[] = {newString, string};
    return PimText_append(parts, 2);
  }
  // From here on position lies between 2 and length, so units is set. For "abcd" and position 3,
  // the halves are "ab" and "cd". A position inside a surrogate pair turns both halves of the pair
  // into U+FFFD.
  std::string before = utf8(unitRange(*units, 1, position - 1));
  std::string after = utf8(unitRange(*units, position, static_cast<int64_t>(length)));
  return registered(before + (isValid(newString) ? newString : "") + after);
}

PimText PimText_removeAt(const PimText string, int32_t startIndex, int32_t length) {
  int64_t start = startIndex, count = length;
  // The same rule as in unitRange: positions before the text use up part of the count.
  if (start <= 0) {
    count = start + count - 1;
    start = 1;
  }
  auto units = utf16(string);
  auto total = static_cast<int64_t>(units ? units->size() : 0);
  // Nothing to remove still gives a new block, and a missing string gives an empty one. Malformed
  // text has a total of 0 and is copied here, so units is set below.
  if (start > total || count <= 0) return PimText_make(string);
  std::u16string kept(units->substr(0, static_cast<std::size_t>(start - 1)));
  // For "abcdef", start 2 and count 3, "a" was kept and 2 + 3 - 1 = 4 is the 0-based offset of
  // "ef", giving "aef". When the range reaches the end, nothing follows.
  if (start + count <= total) kept += units->substr(static_cast<std::size_t>(start + count - 1));
  return registered(utf8(kept));
}

namespace {

// The text with every occurrence of find replaced, searching from the start without overlaps.
// An occurrence is a run of whole characters (each with its combining marks) whose canonical
// decomposition is find's, so precomposed and decomposed forms find each other.
std::u16string replaceCanonical(const std::u16string &text, const std::u16string &find,
                                const std::u16string &replacement) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString pattern =
      nfd->normalize(icu::UnicodeString(false, find.data(), static_cast<int32_t>(find.size())), status);
  if (U_FAILURE(status) || pattern.isEmpty()) return text;

  // Runs that decompose independently of each other, with where each begins in the whole decomposition.
  struct Run {
    std::size_t begin;
    int32_t decomposedStart;
  };
  std::vector<Run> runs;
  icu::UnicodeString decomposed;
  for (std::size_t i = 0, n = text.size(); i < n;) {
    std::size_t begin = i;
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    // Extends the run over the characters that can interact with what stands before them in
    // decomposition, such as combining marks, so a base letter and its accents are matched or left
    // as one.
    while (i < n) {
      std::size_t next = i;
      U16_NEXT(text.data(), next, n, c);
      if (nfd->hasBoundaryBefore(c)) break;
      i = next;
    }
    // The length before appending is where this run's decomposition will begin.
    runs.push_back({begin, decomposed.length()});
    icu::UnicodeString run(false, text.data() + begin, static_cast<int32_t>(i - begin));
    nfd->normalizeSecondAndAppend(decomposed, run, status);
  }
  if (U_FAILURE(status)) return text;
  // A closing entry without text of its own gives the last real run an end, so a match can reach
  // the end of the text.
  runs.push_back({text.size(), decomposed.length()});

  std::u16string result;
  std::size_t copied = 0;
  for (std::size_t k = 0; k + 1 < runs.size();) {
    int32_t start = runs[k].decomposedStart, end = start + pattern.length();
    // Run starts ascend, so a binary search finds where the match would end, and it must fall
    // exactly on a run. In U+00E9 followed by "x" the runs start at 0 and 2 and close at 3:
    // finding "e" plus U+0301 ends at 2 and matches, but finding "e" alone ends at 1, inside the
    // first run, and doesn't.
    auto last = std::lower_bound(runs.begin() + static_cast<std::ptrdiff_t>(k) + 1, runs.end(), end,
                                 [](const Run &run, int32_t at) { return run.decomposedStart < at; });
    if (last != runs.end() && last->decomposedStart == end &&
        decomposed.compare(start, pattern.length(), pattern) == 0) {
      // Unmatched text is copied from the original, so its precomposed or decomposed form is kept.
      result.append(text, copied, runs[k].begin - copied);
      result += replacement;
      copied = last->begin;
      // Resuming at the run after the match prevents overlaps: "aaa" holds "aa" once.
      k = static_cast<std::size_t>(last - runs.begin());
    } else {
      ++k;
    }
  }
  result.append(text, copied);
  return result;
}

}  // namespace

PimText PimText_replace(const PimText subject, const PimText stringToFind, const PimText replacement) {
  if (!subject || !stringToFind) return subject;
  auto find = utf16(stringToFind);
  // A missing replacement acts as an empty one and deletes the occurrences, while a malformed one
  // leaves the subject as it is.
  auto with = replacement ? utf16(replacement) : std::u16string();
  if (!find || !with) return subject;
  auto units = utf16(subject);
  if (!units) return registered("");
  return registered(utf8(replaceCanonical(*units, *find, *with)));
}

// The result is a malloc array of separately registered texts, and its length goes to
// partitionCount. When null is returned, partitionCount is left untouched. The separator is
// compared unit by unit, without the folding that the comparisons use.
PimText *PimText_split(const PimText text, const PimText separator, const bool includeEmptyParts,
                       uint64_t *partitionCount) {
  auto units = utf16(text), cut = utf16(separator);
  if (!units || !cut) return nullptr;
  std::vector<std::string> parts;
  std::size_t length = units->size(), s = cut->size();
  if (s == 0) {
    // An empty separator gives one part for each UTF-16 unit.
    for (std::size_t i = 0; i < length; ++i) parts.push_back(utf8(std::u16string_view(*units).substr(i, 1)));
  } else {
    std::size_t b = 0, d = 0;  // 0-based here: the part runs from b up to the separator at d
    while (b < length) {
      // When no separator is left, find returns npos and the minimum makes the part run to the
      // end. ",a,,b" with "," gives an empty part, "a", an empty part and "b"; without
      // includeEmptyParts just "a" and "b" remain.
      d = std::min(units->find(*cut, b), length);
      if (d > b || includeEmptyParts) parts.push_back(utf8(std::u16string_view(*units).substr(b, d - b)));
      b = d + s;
    }
    // The loop stops as soon as b reaches the end, so the empty part after a final separator is
    // added here: for "a,", d is 1 and 1 + 1 equals the length 2.
    if (includeEmptyParts && length > 0 && d + s == length) parts.emplace_back();
  }
  // At least one slot, so that no parts still give an array.
  auto *array = static_cast<PimText *>(std::malloc(std::max<std::size_t>(parts.size(), 1) * sizeof(PimText)));
  if (!array) return nullptr;
  for (std::size_t i = 0; i < parts.size(); ++i) array[i] = registered(parts[i]);
  if (partitionCount) *partitionCount = parts.size();
  return array;
}

PimText PimText_trim(const PimText text) {
  if (!text) return nullptr;
  // Only these six ASCII characters are trimmed. Bytes of multi-byte characters are all 0x80 or
  // above, so working on bytes can't cut through one.
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::string_view bytes(text);
  std::size_t first = 0;
  while (first < bytes.size() && isSpace(bytes[first])) ++first;
  // Besides giving an empty text for blanks alone, this guarantees a non-space byte that stops the
  // backward loop below.
  if (first == bytes.size()) return registered("");
  std::size_t last = bytes.size();
  while (isSpace(bytes[last - 1])) --last;
  return PimText_makeWithMaxLength(text + first, last - first);
}

// --- numeric order and matching ---

namespace {

// A window of units as a text of its own would hold them: lone surrogates become U+FFFD.
std::u16string repaired(std::u16string_view units) {
  std::u16string copy(units);
  for (std::size_t i = 0; i < copy.size(); ++i) {
    // A proper pair is stepped over whole, so only halves without a partner are replaced.
    if (U16_IS_LEAD(copy[i]) && i + 1 < copy.size() && U16_IS_TRAIL(copy[i + 1]))
      ++i;
    else if (U16_IS_SURROGATE(copy[i]))
      copy[i] = u'\uFFFD';
  }
  return copy;
}

// Compares windows of one text with a pattern, folding the pattern once.
class WindowMatcher {
 public:
  explicit WindowMatcher(PimText pattern) : pattern_(utf16(pattern)) {
    if (pattern_) folded_ = folded(*pattern_, false);
  }
  // The pattern's length; 0 for an invalid pattern, which equals no window.
  std::size_t length() const { return pattern_ ? pattern_->size() : 0; }
  // The window is folded on each call, the pattern only once in the constructor. The window is
  // repaired first because a fixed number of units may start or end inside a surrogate pair.
  bool matches(std::u16string_view window) const { return pattern_ && folded(repaired(window), false) == folded_; }

 private:
  std::optional<std::u16string> pattern_;
  std::u16string folded_;
};

// Positions from `first` to `last` (1-based, inclusive) whose pattern-long window matches.
template <class Visit>
void forEachMatch(std::u16string_view units, const WindowMatcher &matcher, uint64_t first, uint64_t last, Visit visit) {
  // Positions must start at 1, as i - 1 is the offset, and visit returns false to stop. Each
  // window has as many units as the unfolded pattern, so a one-unit U+00E9 doesn't find "e" plus
  // U+0301, although PimText_areEqual treats them as equal.
  for (uint64_t i = first; i <= last; ++i)
    if (matcher.matches(units.substr(i - 1, matcher.length())) && !visit(i)) return;
}

const char *localeName() { return uloc_getDefault(); }

std::u16string lowered(const std::u16string &units) {
  icu::UnicodeString text(false, units.data(), static_cast<int32_t>(units.size()));
  // Lower-casing follows the default locale: under Turkish, "I" becomes a dotless i. The aliased
  // units stay unchanged, as ICU copies before it writes.
  text.toLower(icu::Locale(localeName()));
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// Upper case letter by letter with the same length, so that positions in the copy are positions
// in the original. A lower-case letter without a capital of its own length ("ß") becomes some
// other capital: the tokenizer only needs to see a capital there.
std::u16string upperedInPlace(const std::u16string &units) {
  std::u16string copy;
  copy.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) {
    UChar32 c;
    U16_NEXT(units.data(), i, units.size(), c);
    UChar32 upper = u_toupper(c);
    // "ß" has no one-unit capital, so it becomes "A"; a two-unit letter in that position becomes
    // U+10400, which is also two units. Digits and other characters without the lower-case
    // property stay as they are.
    if (upper == c || U16_LENGTH(upper) != U16_LENGTH(c))
      upper = !u_hasBinaryProperty(c, UCHAR_LOWERCASE) ? c : U16_LENGTH(c) == 1 ? U'A' : U'\U00010400';
    icu::UnicodeString mapped(upper);
    copy.append(mapped.getBuffer(), static_cast<std::size_t>(mapped.length()));
  }
  return copy;
}

// Lower case, with the first letter of each sentence capitalised. The sentence tokenizer finds
// sentence starts more reliably in upper case, so it reads an upper-cased copy of the same length.
std::u16string sentenceCased(const std::u16string &units) {
  std::u16string lower = lowered(units);
  std::u16string upper = upperedInPlace(lower);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> sentences(
      icu::BreakIterator::createSentenceInstance(icu::Locale(localeName()), status));
  if (U_FAILURE(status)) return lower;
  // This only aliases upper, and the iterator reads it while walking, so both must stay alive
  // until the starts are collected.
  icu::UnicodeString tokenized(false, upper.data(), static_cast<int32_t>(upper.size()));
  sentences->setText(tokenized);
  std::vector<int32_t> starts;
  for (int32_t start = sentences->first(), end = sentences->next(); end != icu::BreakIterator::DONE;
       start = end, end = sentences->next())
    if (end > start) starts.push_back(start);
  // From the last sentence back, so that a capital of another length leaves earlier positions alone.
  for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
    // The starts were found in the upper-cased copy but index the lower-cased text, which works
    // only because both have the same length.
    auto at = static_cast<std::size_t>(*start);
    UChar32 c;
    std::size_t next = at;
    U16_NEXT(lower.data(), next, lower.size(), c);
    icu::UnicodeString capital(c);
    // Only the single code point at the sentence start is changed. Its capital may be longer, as
    // "ß" becomes "Ss".
    capital.toTitle(nullptr, icu::Locale(localeName()), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    lower.replace(at, next - at, capital.getBuffer(), static_cast<std::size_t>(capital.length()));
  }
  return lower;
}

// The re-cased bytes, or nothing for the missing text.
std::optional<std::string> changedCase(PimText text, PimTextCase textCase) {
  if (!text) return std::nullopt;
  std::string_view bytes(text);
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Pure ASCII skips ICU and therefore the locale, so "I" becomes "i" even where the default
  // locale would give a dotless i.
  if (ascii && textCase == PimTextCase_LowercaseAll) {
    std::string lower(bytes);
    for (char &c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  auto units = utf16(text);
  // Malformed text becomes an empty string, which is distinct from the nothing returned for a
  // missing text.
  if (!units) return std::string();
  icu::UnicodeString changed(false, units->data(), static_cast<int32_t>(units->size()));
  icu::Locale locale(localeName());
  switch (textCase) {
    case PimTextCase_LowercaseAll:
      return utf8(lowered(*units));
    case PimTextCase_UppercaseAll:
      changed.toUpper(locale);
      break;
    case PimTextCase_UppercaseFirstLetterWord:
      // With no iterator given, ICU finds the words itself and lower-cases the rest of each:
      // "hELLO wORLD" becomes "Hello World".
      changed.toTitle(nullptr, locale);
      break;
    case PimTextCase_UppercaseFirstLetterSentence:
      return utf8(sentenceCased(*units));
    default:
      break;
  }
  return utf8(std::u16string_view(changed.getBuffer(), static_cast<std::size_t>(changed.length())));
}

// The locale that wildcard and regular-expression matching use, made once for the process.
locale_t matchingLocale() {
  static const locale_t locale = [] {
    // A UTF-8 locale lets the C library treat a multi-byte character as one, so that "?" or "."
    // matches a whole "é". If neither locale can be made, the value is 0 and the thread's own
    // locale stays in force.
    locale_t made = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return made ? made : newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  }();
  return locale;
}

// Puts the matching locale in force on this thread for the scope, then restores the thread's own.
class MatchingLocaleScope {
 public:
  // uselocale returns the locale that was in force before, which the destructor needs. A previous_
  // of 0 means that nothing was switched.
  MatchingLocaleScope() : previous_(matchingLocale() ? uselocale(matchingLocale()) : static_cast<locale_t>(0)) {}
  ~MatchingLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  MatchingLocaleScope(const MatchingLocaleScope &) = delete;
  MatchingLocaleScope &operator=(const MatchingLocaleScope &) = delete;

 private:
  locale_t previous_;
};

bool matchesWildcard(PimText text, PimText pattern) {
  // An empty pattern matches only an empty or missing text, and the regular expressions below
  // follow the same rule.
  if (PimText_isEmpty(pattern)) return PimText_isEmpty(text);
  MatchingLocaleScope scope;
  // Without flags, "*" also matches slashes and leading dots, and a backslash quotes the next
  // character.
  return fnmatch(pattern, text ? text : "", 0) != FNM_NOMATCH;
}

// Searches for a POSIX extended expression anywhere in the text; letter case is ignored by the
// library's own flag, since lower-casing a pattern changes escapes such as \S and \W.
bool matchesRegularExpression(PimText text, PimText pattern, bool caseSensitive) {
  if (PimText_isEmpty(pattern)) return PimText_isEmpty(text);
  // A missing text is searched as an empty one, so a pattern such as "^$" still matches it. When
  // case is ignored, malformed text is treated the same way.
  if (!text || (!caseSensitive && !isValid(text))) text = "";
  MatchingLocaleScope scope;
  regex_t expression;
  int status = regcomp(&expression, pattern, REG_EXTENDED | (caseSensitive ? 0 : REG_ICASE));
  char description[256];
  if (status != 0) {
    regerror(status, &expression, description, sizeof description);
    PIM_LOG("Error compiling regular expression: %s", description);
    // A failed compilation leaves nothing to release, so regfree is called only further down,
    // after a successful one.
    return false;
  }
  status = regexec(&expression, text, 0, nullptr, 0);
  if (status != 0 && status != REG_NOMATCH) {
    regerror(status, &expression, description, sizeof description);
    PIM_LOG("Error executing regular expression: %s", description);
  }
  regfree(&expression);
  // An execution error is logged above and then counts as no match.
  return status == 0;
}

bool matchesEnd(PimText text, PimText pattern, bool atBeginning) {
  WindowMatcher matcher(pattern);
  auto patternLength = static_cast<int64_t>(PimText_length(pattern));
  // An empty or missing pattern stands at either end of every text, even a missing one.
  if (patternLength == 0) return true;
  auto units = utf16(text);
  if (!units) return false;
  auto total = static_cast<int64_t>(units->size());
  // For "report" and "ort" the end window starts at 6 - 3 + 1 = 4. A pattern longer than the text
  // gives a start of 0 or less, which unitRange clamps to the units that exist.
  int64_t start = atBeginning ? 1 : total - patternLength + 1;
  return matcher.matches(unitRange(*units, start, patternLength));
}

}  // namespace

bool PimText_isLessThanNumeric(const PimText a, const PimText b) {
  // Compares the numbers the texts stand for, so "9" comes before "10", though PimText_isLessThan
  // orders them the other way.
  return PimReal_makeFromString(a) < PimReal_makeFromString(b);
}

bool PimText_compare(const PimText text, const PimText pattern, const PimTextMatchRule rule) {
  // Regular expressions leave before the lower-casing below and receive the pattern as it was
  // written.
  if (rule.mode == 5) return matchesRegularExpression(text, pattern, rule.caseSensitive);
  // These own the bytes that t and p point to, so they must live until the comparison has
  // returned.
  std::optional<std::string> lowerText, lowerPattern;
  PimText t = text, p = pattern;
  if (!rule.caseSensitive) {
    lowerText = changedCase(text, PimTextCase_LowercaseAll);
    lowerPattern = changedCase(pattern, PimTextCase_LowercaseAll);
    t = lowerText ? lowerText->c_str() : nullptr;
    p = lowerPattern ? lowerPattern->c_str() : nullptr;
  }
  switch (rule.mode) {
    case 0:
      return PimText_areEqual(t, p);
    case 1:
      // Search positions start at 1, so 0 means not found. An empty pattern is reported at 1 and
      // so is contained in every text.
      return PimText_findFirstOccurrence(t, p, 1) != 0;
    case 2:
      return matchesEnd(t, p, true);
    case 3:
      return matchesEnd(t, p, false);
    case 4:
      return matchesWildcard(t, p);
    default:
      return false;
  }
}

uint64_t PimText_findFirstOccurrence(const PimText string, const PimText substring, const uint64_t startIndex) {
  if (PimText_isEmpty(substring)) return 1;
  if (!string) return 0;
  auto units = utf16(string);
  WindowMatcher matcher(substring);
  uint64_t length = units ? units->size() : 0;
  // Without this check the unsigned last position would wrap: 1 - 3 + 1 becomes a huge number. A
  // malformed pattern has length 0 and passes, but the matcher then refuses each window.
  if (length < matcher.length()) return 0;
  uint64_t found = 0;
  // A startIndex of 0 is taken as 1, and one beyond the last possible position runs no step,
  // leaving found at 0.
  forEachMatch(units ? *units : std::u16string_view(), matcher, std::max<uint64_t>(startIndex, 1),
               length - matcher.length() + 1, [&](uint64_t at) {
                 found = at;
                 return false;
               });
  return found;
}

uint64_t PimText_findLastOccurrence(const PimText string, const PimText substring) {
  uint64_t length = PimText_length(string);
  // The last place for an empty substring is just after the final unit, so "abc" gives 4.
  if (PimText_isEmpty(substring)) return string ? length + 1 : 1;
  if (!string) return 0;
  auto units = utf16(string);
  WindowMatcher matcher(substring);
  if (length < matcher.length()) return 0;
  std::u16string_view view = units ? std::u16string_view(*units) : std::u16string_view();
  // The counter is unsigned, so the loop must end at 1: stepping down to 0 fails the test before i
  // - 1 could wrap.
  for (uint64_t i = length - matcher.length() + 1; i >= 1; --i)
    if (matcher.matches(view.substr(i - 1, matcher.length()))) return i;
  return 0;
}

PimList_PimInteger PimText_findOccurrences(const PimText string, const PimText substring) {
  if (PimText_isEmpty(string) || PimText_isEmpty(substring)) return nullptr;
  auto units = utf16(string);
  WindowMatcher matcher(substring);
  uint64_t length = units ? units->size() : 0;
  // A pattern that can't fit gives null, while one that fits but doesn't occur gives an empty
  // list.
  if (length < matcher.length()) return nullptr;
  PimList_PimInteger positions = PimListCreate_PimInteger();
  // Each position is tried, so matches may overlap: "aa" in "aaa" is reported at 1 and 2, whereas
  // PimText_replace would replace it once.
  forEachMatch(units ? *units : std::u16string_view(), matcher, 1, length - matcher.length() + 1, [&](uint64_t at) {
    PimListAppendValue_PimInteger(positions, static_cast<PimInteger>(at));
    return true;
  });
  return positions;
}

PimText PimText_changeCase(const PimText text, const PimTextCase textCase) {
  auto changed = changedCase(text, textCase);
  // A missing text stays missing, while malformed text comes back as an empty one.
  return changed ? registered(*changed) : nullptr;
}
