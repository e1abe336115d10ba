#include "type/PimImageColorDepth.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/PimLog.h"
#include "platform/gl/PimGl.h"
#include "platform/gl/PimGlPool.h"
#include "type/PimEnumeration.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimImageColorDepth.h"

namespace {

using Row = pim::type::enumeration::Row<PimImageColorDepth>;

// The last row stands for every other stored value.
constexpr Row rows[] = {
    {PimImageColorDepth_8, "8bpc", "8"},
    {PimImageColorDepth_16, "16bpc", "16"},
    {PimImageColorDepth_32, "32bpc", "32"},
    {PimImageColorDepth_8, "", "0"},
};
constexpr std::span<const Row> named = std::span<const Row>(rows).first(std::size(rows) - 1);

}  // namespace

const char *PimImageColorDepth__moduleDetails =
    "{ \"title\" : \"Image Color Depth\", \"description\" : \"The number of bits per channel of an image.\", "
    "\"keywords\" : [ \"bits\", \"channel\", \"color\", \"float\", \"hdr\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimList_PimImageColorDepth\" ] }";

PimImageColorDepth PimImageColorDepth_makeFromJson(json_object *js) {
  return pim::type::enumeration::read(js, named, PimImageColorDepth_8);
}

json_object *PimImageColorDepth_getJson(const PimImageColorDepth value) {
  return json_object_new_string(pim::type::enumeration::rowOf<PimImageColorDepth>(rows, value).name);
}

char *PimImageColorDepth_getSummary(const PimImageColorDepth value) {
  return PimText_format("%d bits per channel",
                        std::atoi(pim::type::enumeration::rowOf<PimImageColorDepth>(rows, value).summary));
}

PimImageColorDepth PimImageColorDepth_makeFromString(const char *str) {
  return pim::type::fromString(str, PimImageColorDepth_makeFromJson);
}

char *PimImageColorDepth_getString(const PimImageColorDepth value) {
  return pim::type::toString(PimImageColorDepth_getJson(value));
}

PimList_PimImageColorDepth PimImageColorDepth_getAllowedValues(void) {
  PimList_PimImageColorDepth values = PimListCreate_PimImageColorDepth();
  for (const Row &row : named) PimListAppendValue_PimImageColorDepth(values, row.value);
  return values;
}

uint32_t PimImageColorDepth_getGlInternalFormat(uint32_t baseFormat, PimImageColorDepth depth) {
  struct Formats {
    uint32_t bits8, bits16, bits32;
  } formats;
  switch (baseFormat) {
    case GL_RGB: case GL_BGR: case GL_YCBCR_422_APPLE:
      formats = {GL_RGB, GL_RGB16F, GL_RGB32F};
      break;
    case GL_RGBA: case GL_BGRA:
      formats = {GL_RGBA, GL_RGBA16F, GL_RGBA32F};
      break;
    case GL_LUMINANCE:
      formats = {GL_LUMINANCE8, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB};
      break;
    case GL_LUMINANCE_ALPHA:
      formats = {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA32F_ARB};
      break;
    default: {
      char *name = PimGl_stringForConstant(baseFormat);
      PIM_LOG("Error: Unknown baseFormat %x (%s)", baseFormat, name);
      std::free(name);
      return GL_RGB;
    }
  }
  return depth == PimImageColorDepth_16 ? formats.bits16 : depth == PimImageColorDepth_32 ? formats.bits32 : formats.bits8;
}
