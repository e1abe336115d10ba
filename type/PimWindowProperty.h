#pragma once
// One window setting (its title, full screen, position, size, aspect ratio, ...) and the
// window levels. A plain value: only the fields of its kind mean anything, the others are zero.
//
//   PimWindowProperty p = PimWindowProperty_makeFromString("{\"width\":640,\"height\":480}");
//   if (p.type == PimWindowProperty_Size) resize(p.width, p.height, p.unit);
//
// The title and the screen's name are texts: retain and release a property as a holder of them.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimBoolean.h"
#include "type/PimCoordinateUnit.h"
#include "type/PimCursor.h"
#include "type/PimInteger.h"
#include "type/PimInteraction.h"
#include "type/PimReal.h"
#include "type/PimScreen.h"
#include "type/PimText.h"

enum PimWindowLevel : int32_t {
  PimWindowLevel_Background = 0,
  PimWindowLevel_Normal = 1,
  PimWindowLevel_Floating = 2,
};

// "Background", "Normal", "Floating", or "Unknown" for any other value; constant, not freed.
const char *PimWindowLevel_getLabel(const PimWindowLevel level);

enum PimWindowPropertyType : int32_t {
  PimWindowProperty_Unknown = -1,
  PimWindowProperty_Title = 0,
  PimWindowProperty_FullScreen = 1,
  PimWindowProperty_Position = 2,
  PimWindowProperty_Size = 3,
  PimWindowProperty_AspectRatio = 4,
  PimWindowProperty_AspectRatioReset = 5,
  PimWindowProperty_Resizable = 6,
  PimWindowProperty_Cursor = 7,
  PimWindowProperty_Interaction = 8,
  PimWindowProperty_Level = 9,
};

struct PimWindowProperty {
  PimWindowPropertyType type;
  PimCoordinateUnit unit;  // of position and size; read and kept for every kind
  PimText title;           // none allowed
  PimBoolean fullScreen;
  PimScreen screen;        // where to be full screen; zero-filled means the active screen
  PimInteger left, top;    // content's top-left corner from the menu-bar screen's, y down
  PimInteger width, height;
  PimReal aspectRatio;     // width ÷ height
  PimBoolean resizable;
  PimCursor cursor;
  PimInteraction interaction;  // carried, not applied by the window
  PimWindowLevel level;
};
typedef struct PimList_PimWindowProperty_struct *PimList_PimWindowProperty;

extern const char *PimWindowProperty__moduleDetails;

// The first key present of "title", "fullScreen", "left", "width", "aspectRatio",
// "aspectRatioReset", "resizable", "cursor", "interaction", "level" decides the kind; none of
// them gives PimWindowProperty_Unknown.
PimWindowProperty PimWindowProperty_makeFromJson(json_object *js);
json_object *PimWindowProperty_getJson(const PimWindowProperty value);
char *PimWindowProperty_getSummary(const PimWindowProperty value);
PimWindowProperty PimWindowProperty_makeFromString(const char *str);
char *PimWindowProperty_getString(const PimWindowProperty value);
void PimWindowProperty_retain(PimWindowProperty value);
void PimWindowProperty_release(PimWindowProperty value);

// A new list of the properties of the kind, in their order.
PimList_PimWindowProperty PimWindowProperty_getPropertiesWithType(PimList_PimWindowProperty properties,
                                                                  const PimWindowPropertyType type);
