/*
 * Turns cursors into JSON names and readable summaries and back, all from one table. The reader
 * searches only the named rows and falls back to no cursor, so it always yields a listed value.
 * The writers use the whole table, whose last row catches numbers outside the list.
 */
#include "type/PimCursor.h"

#include <cstring>

#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimCursor.h"

namespace {

using Row = pim::type::enumeration::Row<PimCursor>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimCursor_None, "none", "No cursor"},
    {PimCursor_Pointer, "pointer", "Pointer"},
    {PimCursor_Crosshair, "crosshair", "Crosshair"},
    {PimCursor_HandOpen, "hand-open", "Hand (open)"},
    {PimCursor_HandClosed, "hand-closed", "Hand (closed)"},
    {PimCursor_IBeam, "i-beam", "I-beam"},
    {PimCursor_Circle, "circle", "Circle"},
    {PimCursor_None, "none", "No cursor"},
};
// Leaves out the catch-all row, which repeats PimCursor_None; with it, PimCursor_getAllowedValues
// would list that value twice.
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimCursor__moduleDetails =
    "{ \"title\" : \"Cursor\", \"description\" : \"A mouse cursor.\", \"keywords\" : [ ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimCursor\" ] }";

PimCursor PimCursor_makeFromJson(json_object *js) { return pim::type::enumeration::read(js, named, PimCursor_None); }

json_object *PimCursor_getJson(const PimCursor value) {
  // A stored 42 matches no named row and is written as "none". The template argument is spelled
  // out because an array doesn't deduce to a span.
  return json_object_new_string(pim::type::enumeration::rowOf<PimCursor>(rows, value).name);
}

char *PimCursor_getSummary(const PimCursor value) {
  // The table's text is static, so the caller gets a heap copy to free.
  return strdup(pim::type::enumeration::rowOf<PimCursor>(rows, value).summary);
}

PimCursor PimCursor_makeFromString(const char *str) { return pim::type::fromString(str, PimCursor_makeFromJson); }

char *PimCursor_getString(const PimCursor value) { return pim::type::toString(PimCursor_getJson(value)); }

PimList_PimCursor PimCursor_getAllowedValues(void) {
  PimList_PimCursor values = PimListCreate_PimCursor();
  for (const Row &row : named) PimListAppendValue_PimCursor(values, row.value);
  return values;
}

bool PimCursor_isPopulated(const PimCursor value) { return value != PimCursor_None; }
