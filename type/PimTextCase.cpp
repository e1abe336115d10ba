/*
 * Converts text-casing choices to and from JSON, strings and display text through one table that
 * pairs each value with its stored name and its summary. Reading searches only the named rows and
 * is given sentence case as its default, while writing looks in the full table, whose last row
 * catches unlisted values. The string functions go through the JSON ones, so both forms share the
 * same names.
 */
#include "type/PimTextCase.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimTextCase.h"

namespace {

using Row = pim::type::enumeration::Row<PimTextCase>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimTextCase_LowercaseAll, "lower", "Lowercase all"},
    {PimTextCase_UppercaseAll, "upper", "Uppercase all"},
    {PimTextCase_UppercaseFirstLetterWord, "word", "Uppercase first letter of each word"},
    {PimTextCase_UppercaseFirstLetterSentence, "sentence", "Uppercase first letter of each sentence"},
    {PimTextCase_UppercaseFirstLetterSentence, "sentence", "Uppercase first letter of each sentence"},
};
// Leaves out the catch-all row: of five rows, four are named, so sentence case is offered once.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimTextCase__moduleDetails =
    "{ \"title\" : \"Text Case\", \"description\" : \"Describes text casing styles.\", "
    "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimTextCase\" ] }";

PimTextCase PimTextCase_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimTextCase_UppercaseFirstLetterSentence);
}

json_object *PimTextCase_getJson(const PimTextCase value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimTextCase>(rows, value).name);
}

// The result is a malloc copy that the caller frees.
char *PimTextCase_getSummary(const PimTextCase value) {
  return strdup(pim::type::enumeration::rowOf<PimTextCase>(rows, value).summary);
}

PimTextCase PimTextCase_makeFromString(const char *str) { return pim::type::fromString(str, PimTextCase_makeFromJson); }

char *PimTextCase_getString(const PimTextCase value) { return pim::type::toString(PimTextCase_getJson(value)); }

PimList_PimTextCase PimTextCase_getAllowedValues(void) {
  PimList_PimTextCase values = PimListCreate_PimTextCase();
  for (const Row &row : named) PimListAppendValue_PimTextCase(values, row.value);
  return values;
}
