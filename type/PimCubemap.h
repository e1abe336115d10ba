#pragma once
// Six images for the sides of a cube, in a counted record: front, left, right, back, top,
// bottom. Any face may be missing; the null pointer is no cubemap.
//
//   PimCubemap c = PimCubemap_makeFromImages(front, left, right, back, top, bottom);   // retains each face
//   PimRetain(c); PimImage top = PimCubemap_getTop(c); ...; PimRelease(c);

#include <json-c/json.h>

#include "type/PimImage.h"

struct PimCubemap_struct {
  PimImage front;
  PimImage left;
  PimImage right;
  PimImage back;
  PimImage top;
  PimImage bottom;
};
typedef PimCubemap_struct *PimCubemap;

extern const char *PimCubemap__moduleDetails;

// A new, unheld cubemap that holds each given image.
PimCubemap PimCubemap_makeFromImages(PimImage front, PimImage left, PimImage right, PimImage back, PimImage top,
                                     PimImage bottom);

// The faces, not retained; no cubemap has none.
PimImage PimCubemap_getFront(PimCubemap cubemap);
PimImage PimCubemap_getLeft(PimCubemap cubemap);
PimImage PimCubemap_getRight(PimCubemap cubemap);
PimImage PimCubemap_getBack(PimCubemap cubemap);
PimImage PimCubemap_getTop(PimCubemap cubemap);
PimImage PimCubemap_getBottom(PimCubemap cubemap);

// Each face as its in-process image JSON, or null. The reader always gives a cubemap; faces it
// can't read are missing. No cubemap is written as no JSON value.
PimCubemap PimCubemap_makeFromJson(json_object *js);
json_object *PimCubemap_getJson(const PimCubemap value);
PimCubemap PimCubemap_makeFromString(const char *str);
char *PimCubemap_getString(const PimCubemap value);
// A table of the faces' pixel sizes, 0×0 for a missing one.
char *PimCubemap_getSummary(const PimCubemap value);
void PimCubemap_retain(PimCubemap value);
void PimCubemap_release(PimCubemap value);
