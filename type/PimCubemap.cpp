/*
 * Groups six images, the faces of a cube, in one counted heap record. Parallel tables of JSON keys
 * and struct members let the code walk the faces by index when it reads, writes, retains or frees
 * them. The record holds each image from its creation until its own last release, when its
 * destructor gives them back.
 */
#include "type/PimCubemap.h"

#include <cstring>

#include "platform/base/PimHeap.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"

namespace {

// The order is shared with faceMembers and with the arguments of PimCubemap_makeFromImages;
// changing it in one place alone would swap faces.
constexpr const char *faceKeys[6] = {"front", "left", "right", "back", "top", "bottom"};

constexpr PimImage PimCubemap_struct::*faceMembers[6] = {&PimCubemap_struct::front, &PimCubemap_struct::left,
                                                          &PimCubemap_struct::right, &PimCubemap_struct::back,
                                                          &PimCubemap_struct::top,   &PimCubemap_struct::bottom};

PimImage &face(PimCubemap cubemap, int i) { return cubemap->*faceMembers[i]; }

// Passed to PimRegister as the record's destructor. The images are released first, because face()
// reads them out of the record that is then deleted.
void freeCubemap(void *record) {
  auto *cubemap = static_cast<PimCubemap>(record);
  for (int i = 0; i < 6; ++i) PimRelease(face(cubemap, i));
  delete cubemap;
}

// A missing image measures 0, so the summary shows 0×0 for it. The return type matches the %lu of
// the format there.
unsigned long widthOf(PimImage image) { return image ? static_cast<unsigned long>(image->pixelsWide) : 0; }
unsigned long heightOf(PimImage image) { return image ? static_cast<unsigned long>(image->pixelsHigh) : 0; }

}  // namespace

const char *PimCubemap__moduleDetails =
    "{ \"title\" : \"Cubemap\", "
    "\"description\" : \"A collection of images for the 6 sides of a cube\", "
    "\"keywords\" : [ \"skybox\", \"environment map\", \"360\", \"180\", \"VR\", \"360vr\" ], "
    "\"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimImage\", \"PimText\" ] }";

PimCubemap PimCubemap_makeFromImages(PimImage front, PimImage left, PimImage right, PimImage back, PimImage top,
                                     PimImage bottom) {
  // Aggregate initialization goes by position, so these have to follow the order in which the
  // struct declares its members.
  auto *cubemap = new PimCubemap_struct{front, left, right, back, top, bottom};
  // Balanced by the releases in freeCubemap; the caller's own holds on the images are left as they
  // were.
  for (int i = 0; i < 6; ++i) PimRetain(face(cubemap, i));
  PimRegister(cubemap, freeCubemap);
  return cubemap;
}

// Like the getters below, hands out the image without retaining it: a caller that keeps it longer
// than the cubemap has to retain it.
PimImage PimCubemap_getFront(PimCubemap cubemap) { return cubemap ? cubemap->front : nullptr; }
PimImage PimCubemap_getLeft(PimCubemap cubemap) { return cubemap ? cubemap->left : nullptr; }
PimImage PimCubemap_getRight(PimCubemap cubemap) { return cubemap ? cubemap->right : nullptr; }
PimImage PimCubemap_getBack(PimCubemap cubemap) { return cubemap ? cubemap->back : nullptr; }
PimImage PimCubemap_getTop(PimCubemap cubemap) { return cubemap ? cubemap->top : nullptr; }
PimImage PimCubemap_getBottom(PimCubemap cubemap) { return cubemap ? cubemap->bottom : nullptr; }

PimCubemap PimCubemap_makeFromJson(json_object *js) {
  // Starts as six nulls, so a face whose key is absent stays null and the other faces are still
  // read.
  PimImage images[6] = {};
  for (int i = 0; i < 6; ++i) {
    json_object *faceJson = nullptr;
    if (json_object_object_get_ex(js, faceKeys[i], &faceJson)) images[i] = PimImage_makeFromJson(faceJson);
  }
  return PimCubemap_makeFromImages(images[0], images[1], images[2], images[3], images[4], images[5]);
}

json_object *PimCubemap_getJson(const PimCubemap value) {
  // json-c represents JSON null as a null pointer, so this is a valid value for a missing cubemap.
  if (!value) return nullptr;
  json_object *js = json_object_new_object();
  // Writes all six keys; js takes ownership of each face's JSON.
  for (int i = 0; i < 6; ++i) json_object_object_add(js, faceKeys[i], PimImage_getJson(face(value, i)));
  return js;
}

PimCubemap PimCubemap_makeFromString(const char *str) { return pim::type::fromString(str, PimCubemap_makeFromJson); }

char *PimCubemap_getString(const PimCubemap value) { return pim::type::toString(PimCubemap_getJson(value)); }

char *PimCubemap_getSummary(const PimCubemap value) {
  if (!value) return strdup("No cubemap");
  return PimText_format(
      "<table><tr><th>Front</th><td>%lu\u00d7%lu</td></tr><tr><th>Left</th><td>%lu\u00d7%lu</td></tr>"
      "<tr><th>Right</th><td>%lu\u00d7%lu</td></tr><tr><th>Back</th><td>%lu\u00d7%lu</td></tr>"
      "<tr><th>Top</th><td>%lu\u00d7%lu</td></tr><tr><th>Bottom</th><td>%lu\u00d7%lu</td></tr></table>",
      widthOf(value->front), heightOf(value->front), widthOf(value->left), heightOf(value->left),
      widthOf(value->right), heightOf(value->right), widthOf(value->back), heightOf(value->back),
      widthOf(value->top), heightOf(value->top), widthOf(value->bottom), heightOf(value->bottom));
}

// Counts holds on the record only; the images' own counts change when it is made and when it is
// freed.
void PimCubemap_retain(PimCubemap value) { PimRetain(value); }

void PimCubemap_release(PimCubemap value) { PimRelease(value); }
