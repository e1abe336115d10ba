#pragma once
// Unicode text: an immutable, NUL-terminated UTF-8 string in a reference-counted heap block.
// The null pointer is the missing text, distinct from the empty text.
//
//   PimText t = PimText_make("héllo"); PimText_retain(t);   // new texts start unheld
//   PimText_length(t) == 5; ...; PimText_release(t);
//
// Lengths and positions count UTF-16 units, from 1. Texts that an operation returns are new and
// unheld, except where noted: a few operations may return one of their inputs itself, so a caller
// that releases what it gets compares the result with its inputs first.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimTextCase.h"

typedef const char *PimText;
typedef struct PimList_PimText_struct *PimList_PimText;
typedef struct PimList_PimInteger_struct *PimList_PimInteger;

extern const char *PimText__moduleDetails;

// --- making ---

// A copy of the bytes, unchecked; no bytes give the empty text.
PimText PimText_make(const char *unquotedString);
// At most maxLength bytes, stopping at the first NUL; no bytes give the empty text.
PimText PimText_makeWithMaxLength(const void *bytes, const uint64_t maxLength);
// The bytes (up to size, or the first NUL) when they are well-formed UTF-8, else the missing text.
PimText PimText_makeFromData(const void *data, const uint64_t size);
// From UTF-16 units; no units give the missing text, a lone surrogate becomes U+FFFD.
PimText PimText_makeFromUtf16(const char16_t *units, const uint64_t count);
// From code points; invalid code points give the empty text.
PimText PimText_makeFromUtf32(const uint32_t *values, const uint64_t count);
// From NUL-terminated Mac OS Roman bytes; none, or bytes that don't convert, give the missing text.
PimText PimText_makeFromMacRoman(const char *data);

// printf-style formatting into a new, unregistered buffer of exactly the text's length plus one
// byte; the caller frees it with free().
char *PimText_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// --- value-type family ---

PimText PimText_makeFromJson(json_object *js);
json_object *PimText_getJson(const PimText value);
char *PimText_getSummary(const PimText value);
PimText PimText_makeFromString(const char *str);
char *PimText_getString(const PimText value);
void PimText_retain(PimText value);
void PimText_release(PimText value);

// --- queries ---

uint64_t PimText_length(const PimText text);
uint64_t PimText_byteCount(const PimText text);
bool PimText_isEmpty(const PimText text);
bool PimText_isPopulated(const PimText text);
// A new malloc array of code points (the caller frees it), or null with a count of 0.
uint32_t *PimText_getUtf32Values(const PimText text, uint64_t *outLength);

// --- editing ---

PimText PimText_substring(const PimText string, int32_t startIndex, int32_t length);
// A count of 0 gives the missing text; missing and invalid texts are skipped.
PimText PimText_append(const PimText *texts, const uint64_t textsCount);
PimText PimText_appendWithSeparator(PimList_PimText texts, const PimText separator, const bool includeEmptyParts);
// Returns newString itself when string is missing, and string itself when newString is missing.
PimText PimText_insert(const PimText string, int32_t position, const PimText newString);
PimText PimText_removeAt(const PimText string, int32_t startIndex, int32_t length);
// Returns subject itself when subject or stringToFind is missing or either text is invalid.
PimText PimText_replace(const PimText subject, const PimText stringToFind, const PimText replacement);
// A new malloc array of new, unheld texts (the caller frees the array), or null without touching
// the count.
PimText *PimText_split(const PimText text, const PimText separator, const bool includeEmptyParts,
                       uint64_t *partitionCount);
PimText PimText_trim(const PimText text);
// where: 0 puts the ellipsis at the beginning, 1 at the end. Returns subject itself when nothing is cut.
PimText PimText_truncateWithEllipsis(const PimText subject, int32_t maxLength, int32_t where);

// --- comparison, search and case ---

// mode: 0 equals, 1 contains, 2 begins with, 3 ends with, 4 wildcard, 5 regular expression.
typedef struct {
  int32_t mode;
  bool caseSensitive;
} PimTextMatchRule;

// Canonically equivalent and width-variant texts are equal; case and diacritics count.
bool PimText_areEqual(const PimText text1, const PimText text2);
// By character value after the same foldings; missing texts sort last.
bool PimText_isLessThan(const PimText a, const PimText b);
bool PimText_isLessThanCaseInsensitive(const PimText a, const PimText b);
bool PimText_isLessThanNumeric(const PimText a, const PimText b);
bool PimText_compare(const PimText text, const PimText pattern, const PimTextMatchRule rule);
uint64_t PimText_findFirstOccurrence(const PimText string, const PimText substring, const uint64_t startIndex);
uint64_t PimText_findLastOccurrence(const PimText string, const PimText substring);
PimList_PimInteger PimText_findOccurrences(const PimText string, const PimText substring);
PimText PimText_changeCase(const PimText text, const PimTextCase textCase);
