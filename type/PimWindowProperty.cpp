/*
 * Converts one window setting between a tagged struct, JSON and text for people. The type field
 * steers the work: reading sets it from the first known key it finds, while writing and
 * summarising switch on it and use just the fields of that kind. The string forms wrap the JSON
 * forms. Retain and release don't look at the type; they pass on the title and the screen of
 * whatever property they get, so unused fields must stay zero.
 */
#include "type/PimWindowProperty.h"

#include <cstdlib>
#include <cstring>

#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimWindowProperty.h"

namespace {

// A summary that embeds another value's new summary, which it frees.
template <class Format>
char *withSummary(char *inner, Format format) {
  // The formatter has to build a new text and not keep its argument, because inner is freed right
  // after. A null inner summary reads as empty text.
  char *summary = format(inner ? inner : "");
  free(inner);
  return summary;
}

}  // namespace

const char *PimWindowProperty__moduleDetails =
    "{ \"title\" : \"Window Property\", \"description\" : \"A window setting, such as its title, or whether it is "
    "full-screen.\", \"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"PimBoolean\", "
    "\"PimCoordinateUnit\", \"PimCursor\", \"PimInteger\", \"PimReal\", \"PimScreen\", \"PimText\", "
    "\"PimInteraction\", \"PimList_PimWindowProperty\" ] }";

const char *PimWindowLevel_getLabel(const PimWindowLevel level) {
  // The switch has no default because a level read from JSON can be a number without a name; such
  // a value drops out to "Unknown".
  switch (level) {
    case PimWindowLevel_Background: return "Background";
    case PimWindowLevel_Normal: return "Normal";
    case PimWindowLevel_Floating: return "Floating";
  }
  return "Unknown";
}

PimWindowProperty PimWindowProperty_makeFromJson(json_object *js) {
  // Zero-filling matters beyond the chosen kind, since retain and release later use the title and
  // screen of every property.
  PimWindowProperty p{};
  // Title is number 0, so a zero-filled type would pass for a title. Unknown (-1) has to be set
  // explicitly.
  p.type = PimWindowProperty_Unknown;
  json_object *o = nullptr;
  // Each lookup overwrites o, so a member must be converted before the next key is tried. The
  // member still belongs to js and isn't to be released here.
  auto has = [&](const char *key) { return json_object_object_get_ex(js, key, &o); };
  // Stands outside the chain because it doesn't decide the kind. Without the key, the unit keeps
  // its zero value.
  if (has("unit")) p.unit = PimCoordinateUnit_makeFromJson(o);

  // The order of this chain settles input with several keys: {"width":640,"left":10} becomes a
  // position with left 10, and the width is dropped. Moving a branch changes how such input is
  // read.
  if (has("title")) {
    p.type = PimWindowProperty_Title;
    p.title = PimText_makeFromJson(o);
  } else if (has("fullScreen")) {
    p.type = PimWindowProperty_FullScreen;
    p.fullScreen = PimBoolean_makeFromJson(o);
    if (has("screen")) p.screen = PimScreen_makeFromJson(o);
  } else if (has("left")) {
    // The left edge marks a position and the top is optional: {"left":10} reads as (10, 0). Width
    // and height below work the same way, so {"width":640} reads as 640 by 0.
    p.type = PimWindowProperty_Position;
    p.left = PimInteger_makeFromJson(o);
    if (has("top")) p.top = PimInteger_makeFromJson(o);
  } else if (has("width")) {
    p.type = PimWindowProperty_Size;
    p.width = PimInteger_makeFromJson(o);
    if (has("height")) p.height = PimInteger_makeFromJson(o);
  } else if (has("aspectRatio")) {
    p.type = PimWindowProperty_AspectRatio;
    p.aspectRatio = PimReal_makeFromJson(o);
  } else if (has("aspectRatioReset")) {
    // The key's presence is enough; its value isn't read.
    p.type = PimWindowProperty_AspectRatioReset;
  } else if (has("resizable")) {
    p.type = PimWindowProperty_Resizable;
    p.resizable = PimBoolean_makeFromJson(o);
  } else if (has("cursor")) {
    p.type = PimWindowProperty_Cursor;
    p.cursor = PimCursor_makeFromJson(o);
  } else if (has("interaction")) {
    p.type = PimWindowProperty_Interaction;
    p.interaction = PimInteraction_makeFromJson(o);
  } else if (has("level")) {
    p.type = PimWindowProperty_Level;
    // Numbers other than the three named levels are kept as they are, not replaced by a default.
    p.level = PimWindowLevel(int32_t(PimInteger_makeFromJson(o)));
  }
  return p;
}

json_object *PimWindowProperty_getJson(const PimWindowProperty value) {
  json_object *js = json_object_new_object();
  // The object takes over the member's reference, so nothing added here is released separately.
  auto add = [js](const char *key, json_object *member) { json_object_object_add(js, key, member); };
  switch (value.type) {
    case PimWindowProperty_Title: add("title", PimText_getJson(value.title)); break;
    case PimWindowProperty_FullScreen:
      add("fullScreen", PimBoolean_getJson(value.fullScreen));
      // Written for a windowed setting too, so the screen isn't lost when fullScreen is false.
      add("screen", PimScreen_getJson(value.screen));
      break;
    case PimWindowProperty_Position:
      add("left", PimInteger_getJson(value.left));
      add("top", PimInteger_getJson(value.top));
      add("unit", PimCoordinateUnit_getJson(value.unit));
      break;
    case PimWindowProperty_Size:
      add("width", PimInteger_getJson(value.width));
      add("height", PimInteger_getJson(value.height));
      add("unit", PimCoordinateUnit_getJson(value.unit));
      break;
    case PimWindowProperty_AspectRatio: add("aspectRatio", PimReal_getJson(value.aspectRatio)); break;
    // The value is only a carrier for the key, which is all that reading looks for.
    case PimWindowProperty_AspectRatioReset: add("aspectRatioReset", json_object_new_boolean(true)); break;
    case PimWindowProperty_Resizable: add("resizable", PimBoolean_getJson(value.resizable)); break;
    case PimWindowProperty_Cursor: add("cursor", PimCursor_getJson(value.cursor)); break;
    case PimWindowProperty_Interaction: add("interaction", PimInteraction_getJson(value.interaction)); break;
    case PimWindowProperty_Level: add("level", json_object_new_int64(value.level)); break;
    // Leaves an empty object, which reads back as Unknown.
    case PimWindowProperty_Unknown: break;
  }
  return js;
}

char *PimWindowProperty_getSummary(const PimWindowProperty value) {
  // The caller frees the result in each case, which is why the fixed texts below are duplicated
  // and not returned directly.
  switch (value.type) {
    case PimWindowProperty_Title:
      // A missing title shows as a pair of quotes with nothing between them.
      return PimText_format("Change Window Title: \"%s\"", value.title ? value.title : "");
    case PimWindowProperty_FullScreen:
      // The lambda runs before the screen's summary is freed, so it may use the text but not keep
      // it.
      return withSummary(PimScreen_getSummary(value.screen), [&](const char *screen) {
        return PimText_format("<div>Change to %s</div><div>%s</div>", value.fullScreen ? "Fullscreen" : "Windowed",
                              screen);
      });
    case PimWindowProperty_Position:
      return withSummary(PimCoordinateUnit_getSummary(value.unit), [&](const char *unit) {
        // The casts make the arguments match %lld whatever type the integers are declared with.
        return PimText_format("Change Window Position: (%lld, %lld) %s", static_cast<long long>(value.left),
                              static_cast<long long>(value.top), unit);
      });
    case PimWindowProperty_Size:
      return withSummary(PimCoordinateUnit_getSummary(value.unit), [&](const char *unit) {
        return PimText_format("Change Window Size: %lldx%lld %s", static_cast<long long>(value.width),
                              static_cast<long long>(value.height), unit);
      });
    case PimWindowProperty_AspectRatio: return PimText_format("Change Window Aspect Ratio: %g", value.aspectRatio);
    case PimWindowProperty_AspectRatioReset: return strdup("Reset Window Aspect Ratio");
    case PimWindowProperty_Resizable:
      return strdup(value.resizable ? "Enable Window Resizing" : "Disable Window Resizing");
    case PimWindowProperty_Cursor:
      return withSummary(PimCursor_getSummary(value.cursor),
                         [](const char *cursor) { return PimText_format("Change mouse cursor to %s", cursor); });
    case PimWindowProperty_Interaction: return PimInteraction_getSummary(value.interaction);
    case PimWindowProperty_Level:
      return PimText_format("Change Window Level: %s", PimWindowLevel_getLabel(value.level));
    case PimWindowProperty_Unknown: break;
  }
  // Reached for Unknown and also for a type number outside the enumeration.
  return strdup("Unknown window property");
}

PimWindowProperty PimWindowProperty_makeFromString(const char *str) {
  return pim::type::fromString(str, PimWindowProperty_makeFromJson);
}

char *PimWindowProperty_getString(const PimWindowProperty value) {
  return pim::type::toString(PimWindowProperty_getJson(value));
}

// A property in a list or a port outlives the port that gave it its title, so it holds its texts.
void PimWindowProperty_retain(PimWindowProperty value) {
  // Must mirror the release below: a counted field added to one has to be added to the other, or
  // its count drifts.
  PimText_retain(value.title);
  PimScreen_retain(value.screen);
}

void PimWindowProperty_release(PimWindowProperty value) {
  PimText_release(value.title);
  PimScreen_release(value.screen);
}

PimList_PimWindowProperty PimWindowProperty_getPropertiesWithType(PimList_PimWindowProperty properties,
                                                                  const PimWindowPropertyType type) {
  PimList_PimWindowProperty matching = PimListCreate_PimWindowProperty();
  // Returning true keeps the walk going, so later matches are found as well.
  PimListForeach_PimWindowProperty(properties, [&](PimWindowProperty property) {
    if (property.type == type) PimListAppendValue_PimWindowProperty(matching, property);
    return true;
  });
  // No match gives an empty list, not null.
  return matching;
}
