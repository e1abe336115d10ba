#include "type/PimImageWrapMode.h"

#include <cstring>

#include "platform/gl/PimGl.h"
#include "type/PimEnumeration.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimImageWrapMode.h"

namespace {

using Row = pim::type::enumeration::Row<PimImageWrapMode>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimImageWrapMode_None, "none", "None"},
    {PimImageWrapMode_ClampEdgePixels, "clamp", "Clamp Edge"},
    {PimImageWrapMode_Repeat, "repeat", "Repeat"},
    {PimImageWrapMode_MirroredRepeat, "mirror", "Mirror Repeat"},
    {PimImageWrapMode_None, "", ""},
};
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimImageWrapMode__moduleDetails =
    "{ \"title\" : \"Image Wrap Mode\", \"description\" : \"Controls what an image displays when the pixels "
    "requested are out of range.\", \"keywords\" : [ \"wrap\", \"repeat\", \"clamp\", \"mirror\", \"tile\" ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"PimList_PimImageWrapMode\" ] }";

PimImageWrapMode PimImageWrapMode_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimImageWrapMode_None);
}

json_object *PimImageWrapMode_getJson(const PimImageWrapMode value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimImageWrapMode>(rows, value).name);
}

char *PimImageWrapMode_getSummary(const PimImageWrapMode value) {
  return strdup(pim::type::enumeration::rowOf<PimImageWrapMode>(rows, value).summary);
}

PimImageWrapMode PimImageWrapMode_makeFromString(const char *str) {
  return pim::type::fromString(str, PimImageWrapMode_makeFromJson);
}

char *PimImageWrapMode_getString(const PimImageWrapMode value) {
  return pim::type::toString(PimImageWrapMode_getJson(value));
}

PimList_PimImageWrapMode PimImageWrapMode_getAllowedValues(void) {
  PimList_PimImageWrapMode values = PimListCreate_PimImageWrapMode();
  for (const Row &row : named) PimListAppendValue_PimImageWrapMode(values, row.value);
  return values;
}

uint32_t PimImageWrapMode_getGlWrap(PimImageWrapMode mode) {
  switch (mode) {
    case PimImageWrapMode_ClampEdgePixels: return GL_CLAMP_TO_EDGE;
    case PimImageWrapMode_Repeat: return GL_REPEAT;
    case PimImageWrapMode_MirroredRepeat: return GL_MIRRORED_REPEAT;
    default: return GL_CLAMP_TO_BORDER;
  }
}
