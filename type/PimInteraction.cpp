/*
 * Turns successive samples of a pointer's position and button into moves, presses, clicks,
 * releases and drags. The record is the whole memory between samples: each update compares the new
 * sample with the stored one, judges movement first, and then lets a change of the button override
 * the type it found. The rest converts the record to and from JSON and text, and compares records
 * with a tolerance, so that small rounding differences don't count.
 */
#include "type/PimInteraction.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/base/PimLog.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimText.h"
#include "type/PimTypeFamily.h"

namespace {

constexpr double clickSeconds = 0.2;       // a press released sooner is a click
constexpr double dragDelaySeconds = 0.2;   // held longer, any movement past the slop is a drag
constexpr float dragSlop = 0.001f;
constexpr float dragDistance = 0.08f;      // held movement past this is a drag at once

// DragFinish is left out, so the sample after a finished drag starts afresh.
bool isDragging(PimInteractionType type) {
  return type == PimInteractionType_DragStart || type == PimInteractionType_Drag;
}

// -1, 0 or 1, with components within the equality tolerance counting as the same.
int compareNear(double a, double b) {
  if (std::fabs(a - b) < 0.00001) return 0;
  return a < b ? -1 : 1;
}

}  // namespace

const char *PimInteraction__moduleDetails =
    "{ \"title\" : \"UI Interaction\", \"description\" : \"Stores information about a UI device's input.\", "
    "\"keywords\" : [ \"gui\" ], \"version\" : \"1.0.0\", "
    "\"dependencies\" : [ \"PimUuid\", \"PimPoint2d\", \"PimInteractionType\", \"PimInteger\" ] }";

PimInteraction PimInteraction_makeFromJson(json_object *js) {
  // These defaults stand for keys the JSON lacks, so a null object gives a usable idle record with
  // a new uuid.
  PimInteraction value{PimUuid_make(), {0, 0}, false, PimInteractionType_None, {0, 0}, -1, 0};
  json_object *o = nullptr;
  if (json_object_object_get_ex(js, "uuid", &o)) value.uuid = PimUuid_makeFromJson(o);
  if (json_object_object_get_ex(js, "position", &o)) value.position = PimPoint2d_makeFromJson(o);
  if (json_object_object_get_ex(js, "isPressed", &o)) value.isPressed = json_object_get_boolean(o);
  if (json_object_object_get_ex(js, "type", &o)) value.type = PimInteractionType_makeFromJson(o);
  if (json_object_object_get_ex(js, "origin", &o)) value.origin = PimPoint2d_makeFromJson(o);
  if (json_object_object_get_ex(js, "timestamp", &o)) value.timestamp = json_object_get_double(o);
  if (json_object_object_get_ex(js, "clickCount", &o)) value.clickCount = PimInteger_makeFromJson(o);
  return value;
}

json_object *PimInteraction_getJson(const PimInteraction value) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "uuid", PimUuid_getJson(value.uuid));
  json_object_object_add(js, "position", PimPoint2d_getJson(value.position));
  json_object_object_add(js, "isPressed", json_object_new_boolean(value.isPressed));
  json_object_object_add(js, "type", PimInteractionType_getJson(value.type));
  json_object_object_add(js, "origin", PimPoint2d_getJson(value.origin));
  json_object_object_add(js, "timestamp", json_object_new_double(value.timestamp));
  json_object_object_add(js, "clickCount", PimInteger_getJson(value.clickCount));
  return js;
}

char *PimInteraction_getSummary(const PimInteraction value) {
  char *type = PimInteractionType_getSummary(value.type);
  // The cast in the arguments matches %lli, as int64_t is plain long on some platforms. The type's
  // summary is a heap string and is freed once it has been copied into the text.
  char *summary = PimText_format(
      "<div>Type: %s</div><div>Position: %.2f, %.2f</div><div>Is Pressed: %s</div><div>Click Count: %lli</div>", type,
      double(value.position.x), double(value.position.y), value.isPressed ? "Yes" : "No",
      static_cast<long long>(value.clickCount));
  free(type);
  return summary;
}

PimInteraction PimInteraction_makeFromString(const char *str) {
  return pim::type::fromString(str, PimInteraction_makeFromJson);
}

char *PimInteraction_getString(const PimInteraction value) { return pim::type::toString(PimInteraction_getJson(value)); }

bool PimInteraction_areEqual(const PimInteraction value1, const PimInteraction value2) {
  return PimPoint2d_areEqual(value1.position, value2.position) && value1.isPressed == value2.isPressed &&
         value1.type == value2.type && PimPoint2d_areEqual(value1.origin, value2.origin) &&
         PimReal_areEqual(value1.timestamp, value2.timestamp);
}

bool PimInteraction_isLessThan(const PimInteraction a, const PimInteraction b) {
  if (a.type != b.type) return a.type < b.type;
  // With equal types, a record that isn't pressed comes before a pressed one.
  if (a.isPressed != b.isPressed) return !a.isPressed;
  if (!PimReal_areEqual(a.timestamp, b.timestamp)) return a.timestamp < b.timestamp;
  for (auto [x, y] : {std::pair{a.position.x, b.position.x}, std::pair{a.position.y, b.position.y},
                      std::pair{a.origin.x, b.origin.x}, std::pair{a.origin.y, b.origin.y}})
    if (int order = compareNear(x, y)) return order < 0;
  return false;
}

bool PimInteraction_update(const PimPoint2d position, const bool isPressed, PimInteraction *interaction) {
  return PimInteraction_updateAtTime(position, isPressed, interaction, PimLogGetTime());
}

bool PimInteraction_updateAtTime(const PimPoint2d position, const bool isPressed, PimInteraction *interaction,
                                 double now) {
  if (!interaction) return false;
  // The tests below need the previous state after fields of the record have been overwritten, so
  // they read this copy.
  const PimInteraction old = *interaction;
  PimInteraction &in = *interaction;
  const bool wasDragging = isDragging(old.type);
  bool changed = false;
  // A sample that finds nothing new leaves None behind. The press itself survives in isPressed,
  // origin and timestamp, so a long hold can still become a drag.
  in.type = PimInteractionType_None;

  // Distance is measured from where the press began, not from the last sample, so slow movement
  // adds up.
  float dx = position.x - old.origin.x, dy = position.y - old.origin.y;
  float distance = std::sqrt(dx * dx + dy * dy);
  // Both samples must be pressed, so the press itself can't start a drag. At distance 0.05, 0.1 s
  // after the press is still a move, but 0.3 s after it is a drag; 0.09 is a drag at once. Once
  // begun, a drag goes on even without movement.
  bool drag = isPressed && old.isPressed &&
              (wasDragging || (now - old.timestamp > dragDelaySeconds && distance > dragSlop) ||
               distance > dragDistance);
  if (drag) {
    in.type = wasDragging ? PimInteractionType_Drag : PimInteractionType_DragStart;
    in.position = position;
    in.clickCount = 0;
    changed = true;
  } else if (!PimPoint2d_areEqual(position, old.position)) {
    in.type = PimInteractionType_Move;
    in.position = position;
    // Movement breaks a multi-click sequence.
    in.clickCount = 0;
    changed = true;
  }

  // Without a change of the button, the movement result above is final.
  if (isPressed == old.isPressed) return changed;

  if (isPressed) {
    in.type = PimInteractionType_Press;
    in.origin = position;
    in.timestamp = now;
    // A count of 0 or below always goes up by one, as a count read from outside may be anything;
    // the largest stays.
    bool continues = old.clickCount <= 0 || now - old.timestamp < PimMouseUtility_getDoubleClickInterval();
    // The interval runs from press to press. Presses at 1.0, 1.3 and 2.0 s, without movement
    // between them, count 1, 2 and then 1 again. The old count is used, so movement arriving in
    // the same sample as the press doesn't break the sequence.
    in.clickCount = !continues ? 1
                    : old.clickCount == std::numeric_limits<int64_t>::max() ? old.clickCount
                                                                              : old.clickCount + 1;
  } else if (wasDragging) {
    in.type = PimInteractionType_DragFinish;
    in.clickCount = 0;
  } else {
    // Puts back the count that the move branch cleared if the pointer shifted in the same sample
    // as the release, so a slightly shaky click keeps its place in the sequence.
    in.clickCount = old.clickCount;
    // The timestamp is still that of the press here: a release after 0.15 s is a click, after 0.3
    // s a plain release.
    in.type = now - in.timestamp < clickSeconds ? PimInteractionType_Click : PimInteractionType_Release;
  }
  in.isPressed = isPressed;
  return true;
}
