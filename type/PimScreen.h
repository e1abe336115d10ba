#pragma once
// "Information about a display screen": a display, or a selector that finds one (the screen
// with the active window, the primary screen, the second one, one by id or by name).
//
//   PimScreen s = PimScreen_makeFromString("{\"type\":\"match-name\",\"name\":\"DELL\"}");
//   PimScreen real;  if (PimScreen_realize(s, &real)) use(real.width, real.height);
//
// Only the name is counted: retain and release a screen as a text holder would.
// Realizing a selector and listing the displays are in library/PimScreenCommon.h.

#include <json-c/json.h>

#include <cstdint>

#include "type/PimPoint2d.h"
#include "type/PimText.h"

enum PimScreenType : int32_t {
  PimScreenType_Active = 0,     // the screen with the active window
  PimScreenType_Primary = 1,    // the primary screen
  PimScreenType_Secondary = 2,  // the second online display
  PimScreenType_MatchId = 3,    // the display whose id equals `id`
  PimScreenType_MatchName = 4,  // the first display whose name contains `name`
};

struct PimScreen {
  PimScreenType type;
  int64_t id;           // display id; -1 when none
  int64_t displayMask;  // the display's bit among the online displays; -1 (all) when not realized
  PimText name;         // the display's name, or a match-name selector's pattern
  bool isRealized;      // the fields below describe an actual display
  PimPoint2d topLeftPosition;  // in global display coordinates, points, y down
  int64_t width, height;       // points
  int64_t dpiHorizontal, dpiVertical;  // 72 × whole pixels per point
};
typedef struct PimList_PimScreen_struct *PimList_PimScreen;

extern const char *PimScreen__moduleDetails;

PimScreen PimScreen_makeFromJson(json_object *js);
json_object *PimScreen_getJson(const PimScreen value);
char *PimScreen_getSummary(const PimScreen value);
PimScreen PimScreen_makeFromString(const char *str);
char *PimScreen_getString(const PimScreen value);
void PimScreen_retain(PimScreen value);
void PimScreen_release(PimScreen value);

// Id, name, realized flag, position, size and DPIs; not the type or the display mask.
bool PimScreen_areEqual(const PimScreen value1, const PimScreen value2);
bool PimScreen_isLessThan(const PimScreen a, const PimScreen b);
