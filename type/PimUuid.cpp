/*
 * Creates UUIDs and converts them to and from a JSON array of byte values. The string form is that
 * array's text, so it reads back; the summary is the familiar hyphenated hex, which is for display
 * and isn't accepted by the string reader.
 */
#include "type/PimUuid.h"

#include <uuid/uuid.h>

#include "type/PimText.h"
#include "type/PimTypeFamily.h"

const char *PimUuid__moduleDetails =
    "{ \"title\" : \"UUID\", \"description\" : \"Universally Unique Identifier.\", "
    "\"keywords\" : [ \"guid\", \"unique\", \"tag\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimText\", \"PimList_PimUuid\" ] }";

PimUuid PimUuid_make(void) {
  PimUuid uuid{};
  uuid_generate(uuid.bytes);
  return uuid;
}

// Each array element gives the low 8 bits of its 64-bit integer value.
PimUuid PimUuid_makeFromJson(json_object *js) {
  // Starting from zeros settles odd input: anything but an array gives the zero UUID, a short
  // array leaves the remaining bytes 0, and elements beyond the last byte are ignored. An element
  // of 300 is stored as 44.
  PimUuid uuid{};
  if (!json_object_is_type(js, json_type_array)) return uuid;
  std::size_t length = json_object_array_length(js);
  for (std::size_t i = 0; i < sizeof uuid.bytes && i < length; ++i)
    uuid.bytes[i] = static_cast<uint8_t>(json_object_get_int64(json_object_array_get_idx(js, i)));
  return uuid;
}

json_object *PimUuid_getJson(const PimUuid value) {
  json_object *js = json_object_new_array_ext(sizeof value.bytes);
  for (uint8_t byte : value.bytes) json_object_array_add(js, json_object_new_int(byte));
  return js;
}

char *PimUuid_getSummary(const PimUuid value) {
  const uint8_t *b = value.bytes;
  return PimText_format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3],
                        b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

PimUuid PimUuid_makeFromString(const char *str) { return pim::type::fromString(str, PimUuid_makeFromJson); }

char *PimUuid_getString(const PimUuid value) { return pim::type::toString(PimUuid_getJson(value)); }
