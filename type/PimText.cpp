#include "type/PimText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/core/PimHeap.h"
#include "platform/core/PimLog.h"
#include "type/PimTypeFamily.h"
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
  PimRegisterF(block, std::free, "type/PimText", where.line(), where.function_name(), "text");
  return block;
}

// Frees a text that nobody holds, as an operation does with texts it made for its own use.
void dispose(PimText text) {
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
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
    else if (lead == 0xE0) extra = 2, low = 0xA0;
    else if (lead == 0xED) extra = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) extra = 2;
    else if (lead == 0xF0) extra = 3, low = 0x90;
    else if (lead == 0xF4) extra = 3, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) extra = 3;
    else return false;
    for (std::size_t k = 1; k <= extra; ++k) {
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
  u_strFromUTF8(nullptr, 0, &length, text, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), length, nullptr, text, -1, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return units;
}

// UTF-8 of the units; a lone surrogate (a cut through a pair) becomes U+FFFD.
std::string utf8(std::u16string_view units) {
  if (units.empty()) return {};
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
  icu::UnicodeString source(false, units.data(), static_cast<int32_t>(units.size()));
  for (int32_t i = 0; i < source.length();) {
    UChar32 c = source.char32At(i);
    int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString normal;
    if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, normal)) widened.append(normal);
    else widened.append(c);
    i += U16_LENGTH(c);
  }
  icu::UnicodeString result = nfd->normalize(widened, status);
  if (ignoreCase) {
    result.foldCase(U_FOLD_CASE_DEFAULT);
    result = nfd->normalize(result, status);
  }
  if (U_FAILURE(status)) return std::u16string(units);
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}

// Negative, zero or positive as a sorts before, with or after b, in code point order.
int compareFolded(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  std::u16string fa = folded(a, ignoreCase), fb = folded(b, ignoreCase);
  return u_strCompare(fa.data(), static_cast<int32_t>(fa.size()), fb.data(), static_cast<int32_t>(fb.size()), true);
}

bool isLessThan(PimText a, PimText b, bool ignoreCase) {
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
  if (!bytes) return registered("");
  auto *chars = static_cast<const char *>(bytes);
  std::size_t bound = maxLength > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(maxLength);
  return registered(std::string_view(chars, strnlen(chars, bound)));
}

PimText PimText_makeFromData(const void *data, const uint64_t size) {
  if (!data || size == 0) return nullptr;
  auto *chars = static_cast<const char *>(data);
  std::size_t bound = size > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(size);
  if (!isWellFormedUtf8(std::string_view(chars, strnlen(chars, bound)), true)) return nullptr;
  return PimText_makeWithMaxLength(data, size);
}

PimText PimText_makeFromUtf16(const char16_t *units, const uint64_t count) {
  if (!units) return nullptr;
  return registered(utf8(std::u16string_view(units, count)));
}

char *PimText_format(const char *format, ...) {
  va_list args, measure;
  va_start(args, format);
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
  if (!json_object_is_type(js, json_type_string)) return nullptr;
  return PimText_make(json_object_get_string(js));
}

json_object *PimText_getJson(const PimText value) { return value ? json_object_new_string(value) : nullptr; }

char *PimText_getSummary(const PimText value) {
  if (PimText_isEmpty(value)) return strdup("<code>&#0;</code>");
  PimText shown = PimText_truncateWithEllipsis(value, 1024, 1);
  std::string escaped;
  for (const char *p = shown; *p; ++p) {
    if (*p == '&') escaped += "&amp;";
    else if (*p == '<') escaped += "&lt;";
    else escaped += *p;
  }
  if (shown != value) dispose(shown);
  return PimText_format("<code>%s</code>", escaped.c_str());
}

PimText PimText_makeFromString(const char *str) { return pim::type::fromString(str, PimText_makeFromJson); }

char *PimText_getString(const PimText value) { return pim::type::toString(PimText_getJson(value)); }

void PimText_retain(PimText value) { PimRetain(value); }

void PimText_release(PimText value) { PimRelease(value); }

// --- queries ---

uint64_t PimText_length(const PimText text) {
  auto units = utf16(text);
  return units ? units->size() : 0;
}

uint64_t PimText_byteCount(const PimText text) { return text ? std::strlen(text) : 0; }

bool PimText_isEmpty(const PimText text) { return !text || !*text; }

bool PimText_isPopulated(const PimText text) { return !PimText_isEmpty(text); }

// --- comparison ---

bool PimText_areEqual(const PimText text1, const PimText text2) {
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
  if (start <= 0) {
    length = start + length - 1;
    start = 1;
  }
  if (start > total || length <= 0) return {};
  if (length > total - start + 1) length = total - start + 1;
  return units.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

}  // namespace

PimText PimText_substring(const PimText string, int32_t startIndex, int32_t length) {
  auto units = utf16(string);
  if (!units) return registered("");
  return registered(utf8(unitRange(*units, startIndex, length)));
}

PimText PimText_append(const PimText *texts, const uint64_t textsCount) {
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
  if (length <= static_cast<uint64_t>(static_cast<int64_t>(maxLength))) return subject;
  auto total = static_cast<int64_t>(length);
  std::u16string_view kept = where == 1 ? unitRange(*units, 1, maxLength) : unitRange(*units, total - maxLength + 1, maxLength);
  std::string ellipsis = "\u2026";
  return registered(where == 0 ? ellipsis + utf8(kept) : utf8(kept) + ellipsis);
}
