#pragma once
// "Controls what an image displays when the pixels requested are out of range."

#include <json-c/json.h>

#include <cstdint>

enum PimImageWrapMode : int32_t {
  PimImageWrapMode_None = 0,  // the transparent border
  PimImageWrapMode_ClampEdgePixels = 1,
  PimImageWrapMode_Repeat = 2,
  PimImageWrapMode_MirroredRepeat = 3,
};
typedef struct PimList_PimImageWrapMode_struct *PimList_PimImageWrapMode;

extern const char *PimImageWrapMode__moduleDetails;

PimImageWrapMode PimImageWrapMode_makeFromJson(json_object *js);
json_object *PimImageWrapMode_getJson(const PimImageWrapMode value);
char *PimImageWrapMode_getSummary(const PimImageWrapMode value);
PimImageWrapMode PimImageWrapMode_makeFromString(const char *str);
char *PimImageWrapMode_getString(const PimImageWrapMode value);
PimList_PimImageWrapMode PimImageWrapMode_getAllowedValues(void);
inline void PimImageWrapMode_retain(PimImageWrapMode) {}
inline void PimImageWrapMode_release(PimImageWrapMode) {}

// The GL wrap parameter of the mode (GL_CLAMP_TO_BORDER for any unknown value).
uint32_t PimImageWrapMode_getGlWrap(PimImageWrapMode mode);
