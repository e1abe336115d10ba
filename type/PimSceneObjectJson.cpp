// The JSON and string forms of scene objects. Meshes, shaders and images inside are references
// into this process, accepted on reading only while the heap knows them as live values.

#include <cmath>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "type/PimBoolean.h"
#include "type/PimInteger.h"
#include "type/PimReal.h"
#include "type/PimSceneObject.h"
#include "type/PimSceneObjectRecord.h"
#include "type/PimTypeFamily.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

// Puts a value under a key and leaves the key out when the value is null. Without the test json-c
// would store a JSON null. The object takes over the caller's reference to the value, so the
// caller must not put it afterwards.
void add(json_object *js, const char *key, json_object *value) {
  if (value) json_object_object_add(js, key, value);
}

// Widening a float to double is exact, so reading the number back and narrowing it gives the same
// float: 0.1f is stored as about 0.10000000149, which narrows to 0.1f again.
void addNumber(json_object *js, const char *key, float value) {
  json_object_object_add(js, key, json_object_new_double(double(value)));
}

// The result is borrowed: it belongs to js and lives only as long as js does. A missing key, a
// JSON null and a js that isn't an object all give null, so the readers below can't tell these
// apart.
json_object *member(json_object *js, const char *key) {
  json_object *value = nullptr;
  return json_object_object_get_ex(js, key, &value) ? value : nullptr;
}

// Unlike member, this is also true for a key whose value is JSON null.
bool has(json_object *js, const char *key) { return json_object_object_get_ex(js, key, nullptr); }

float number(json_object *js, const char *key) { return float(PimReal_makeFromJson(member(js, key))); }

bool flag(json_object *js, const char *key) { return PimBoolean_makeFromJson(member(js, key)) != 0; }

// Holds what the reader made for the object's lifetime of one read: parts the kind doesn't use
// are freed with it, parts it does use stay with the object that retained them.
using pim::Held;

}  // namespace

// Returns a new tree that the caller owns, or null for a null object. Each kind writes the keys
// that its case in PimSceneObject_makeFromJson uses, so a key added or renamed here has to change
// there too.
json_object *PimSceneObject_getJson(PimSceneObject object) {
  if (!object) return nullptr;
  json_object *js = json_object_new_object();
  // JSON integers are signed here, so an id above the int64 range is written as a negative number;
  // the largest uint64 becomes -1. The cast back in PimSceneObject_makeFromJson restores the bits.
  json_object_object_add(js, "id", json_object_new_int64(static_cast<int64_t>(object->id)));
  json_object_object_add(js, "type", json_object_new_string(PimSceneObject_cStringForType(object->type)));

  switch (object->type) {
    case PimSceneObjectSubType_Group:
      add(js, "childObjects", PimList_PimSceneObject_getJson(object->group.childObjects));
      break;
    case PimSceneObjectSubType_Mesh:
      add(js, "mesh", PimMesh_getJson(object->mesh));
      add(js, "shader", PimShader_getJson(object->shader));
      json_object_object_add(js, "isRealSize", json_object_new_boolean(object->isRealSize));
      json_object_object_add(js, "preservePhysicalSize", json_object_new_boolean(object->preservePhysicalSize));
      // Only a mode other than normal is written, so a missing key stands for normal.
      if (object->blendMode != PimBlendMode_Normal) add(js, "blendMode", PimBlendMode_getJson(object->blendMode));
      break;
    case PimSceneObjectSubType_PerspectiveCamera:
    case PimSceneObjectSubType_StereoCamera:
    case PimSceneObjectSubType_OrthographicCamera:
      addNumber(js, "cameraDistanceMin", object->camera.distanceMin);
      addNumber(js, "cameraDistanceMax", object->camera.distanceMax);
      // The three kinds share the depth range and then differ: perspective adds the field of view,
      // stereo adds that and its two distances, orthographic adds the width. A stereo camera thus
      // gets five camera numbers, the other two get three each.
      if (object->type != PimSceneObjectSubType_OrthographicCamera)
        addNumber(js, "cameraFieldOfView", object->camera.fieldOfView);
      if (object->type == PimSceneObjectSubType_StereoCamera) {
        addNumber(js, "cameraConfocalDistance", object->camera.confocalDistance);
        addNumber(js, "cameraIntraocularDistance", object->camera.intraocularDistance);
      }
      if (object->type == PimSceneObjectSubType_OrthographicCamera)
        addNumber(js, "cameraWidth", object->camera.width);
      break;
    case PimSceneObjectSubType_FisheyeCamera:
      // No depth range is written, since the fisheye maker takes none and sets its own.
      addNumber(js, "cameraFieldOfView", object->camera.fieldOfView);
      addNumber(js, "cameraVignetteWidth", object->camera.vignetteWidth);
      addNumber(js, "cameraVignetteSharpness", object->camera.vignetteSharpness);
      break;
    case PimSceneObjectSubType_AmbientLight:
    case PimSceneObjectSubType_PointLight:
    case PimSceneObjectSubType_Spotlight:
      add(js, "lightColor", PimColor_getJson(object->light.color));
      addNumber(js, "lightBrightness", object->light.brightness);
      if (object->type != PimSceneObjectSubType_AmbientLight) {
        addNumber(js, "lightRange", object->light.range);
        addNumber(js, "lightSharpness", object->light.sharpness);
      }
      if (object->type == PimSceneObjectSubType_Spotlight) addNumber(js, "lightCone", object->light.cone);
      break;
    case PimSceneObjectSubType_Text:
      add(js, "text", PimText_getJson(object->text.text));
      add(js, "textFont", PimFont_getJson(object->text.font));
      add(js, "mesh", PimMesh_getJson(object->mesh));
      json_object_object_add(js, "textScaleWithScene", json_object_new_boolean(object->text.scaleWithScene));
      // Goes through add, so a null from PimReal_getJson leaves the key out, and the reader turns
      // a missing key into INFINITY.
      add(js, "textWrapWidth", PimReal_getJson(object->text.wrapWidth));
      break;
    default:
      break;
  }

  add(js, "name", PimText_getJson(object->name));
  // An ambient light has no place in space, and its maker takes no transform.
  if (object->type != PimSceneObjectSubType_AmbientLight) add(js, "transform", PimTransform_getJson(object->transform));
  return js;
}

// Reads all keys into locals, then builds the object with the maker for its kind. The result is
// unheld, as from the makers, and is null when js is null or the type is empty, missing or
// unknown.
PimSceneObject PimSceneObject_makeFromJson(json_object *js) {
  if (!js) return nullptr;
  const uint64_t id = static_cast<uint64_t>(PimInteger_makeFromJson(member(js, "id")));
  json_object *typeJson = member(js, "type");
  // A type that isn't a string, or is missing, is passed on as null, which
  // PimSceneObject_typeFromCString maps to empty.
  const PimSceneObjectSubType type = PimSceneObject_typeFromCString(
      json_object_is_type(typeJson, json_type_string) ? json_object_get_string(typeJson) : nullptr);

  // Every key is read whatever the kind; what the kind doesn't use goes with the holders.
  PimMesh mesh = PimMesh_makeFromJson(member(js, "mesh"));
  // Mesh and shader get no holder, unlike the parts below: they are references to values already
  // living in this process, not new ones made by this read.
  PimShader shader = PimShader_makeFromJson(member(js, "shader"));
  const bool isRealSize = flag(js, "isRealSize");
  const bool preservePhysicalSize = flag(js, "preservePhysicalSize");
  const bool textScaleWithScene = flag(js, "textScaleWithScene");
  const PimBlendMode blendMode = PimBlendMode_makeFromJson(member(js, "blendMode"));
  PimList_PimSceneObject childObjects = PimList_PimSceneObject_makeFromJson(member(js, "childObjects"));
  // Must outlive the switch below: a group retains the list there, and only then may the holder
  // let go. For other kinds the list goes when the function returns.
  Held heldChildren(childObjects);
  const float fieldOfView = number(js, "cameraFieldOfView"), width = number(js, "cameraWidth");
  const float distanceMin = number(js, "cameraDistanceMin"), distanceMax = number(js, "cameraDistanceMax");
  const float confocalDistance = number(js, "cameraConfocalDistance");
  const float intraocularDistance = number(js, "cameraIntraocularDistance");
  const float vignetteWidth = number(js, "cameraVignetteWidth");
  const float vignetteSharpness = number(js, "cameraVignetteSharpness");
  const PimColor lightColor = PimColor_makeFromJson(member(js, "lightColor"));
  const float lightBrightness = number(js, "lightBrightness"), lightCone = number(js, "lightCone");
  const float lightRange = number(js, "lightRange"), lightSharpness = number(js, "lightSharpness");
  PimText name = PimText_makeFromJson(member(js, "name"));
  Held heldName(name);
  const PimTransform transform = PimTransform_makeFromJson(member(js, "transform"));
  PimText text = PimText_makeFromJson(member(js, "text"));
  Held heldText(text);
  PimFont font = PimFont_makeFromJson(member(js, "textFont"));
  // The font is counted by its own retain and release functions, so the holder has to be told to
  // use them.
  Held<PimFont, pim::CountedBy<PimFont_retain, PimFont_release>> heldFont(font);
  // The presence test gives a missing width its own default, INFINITY, instead of whatever
  // PimReal_makeFromJson returns for null.
  const float wrapWidth = has(js, "textWrapWidth") ? float(PimReal_makeFromJson(member(js, "textWrapWidth"))) : INFINITY;

  PimSceneObject object = nullptr;
  switch (type) {
    case PimSceneObjectSubType_Group:
      object = PimSceneObject_makeEmpty();
      // The kind must be set before the children, because PimSceneObject_setChildObjects acts on
      // groups only; in the other order the list would be dropped.
      PimSceneObject_setType(object, PimSceneObjectSubType_Group);
      PimSceneObject_setChildObjects(object, childObjects);
      PimSceneObject_setTransform(object, transform);
      break;
    case PimSceneObjectSubType_Mesh:
      object = PimSceneObject_makeMesh(mesh, shader, transform);
      PimSceneObject_setRealSize(object, isRealSize);
      PimSceneObject_setPreservePhysicalSize(object, preservePhysicalSize);
      PimSceneObject_setBlendMode(object, blendMode);
      break;
    case PimSceneObjectSubType_PerspectiveCamera:
      object = PimSceneObject_makePerspectiveCamera(name, transform, fieldOfView, distanceMin, distanceMax);
      break;
    case PimSceneObjectSubType_StereoCamera:
      object = PimSceneObject_makeStereoCamera(name, transform, fieldOfView, distanceMin, distanceMax,
                                               confocalDistance, intraocularDistance);
      break;
    case PimSceneObjectSubType_OrthographicCamera:
      object = PimSceneObject_makeOrthographicCamera(name, transform, width, distanceMin, distanceMax);
      break;
    case PimSceneObjectSubType_FisheyeCamera:
      object = PimSceneObject_makeFisheyeCamera(name, transform, fieldOfView, vignetteWidth, vignetteSharpness);
      break;
    case PimSceneObjectSubType_AmbientLight:
      object = PimSceneObject_makeAmbientLight(lightColor, lightBrightness);
      break;
    case PimSceneObjectSubType_PointLight:
      // A point light takes only the position from the transform; rotation and scale in the JSON
      // have no effect.
      object = PimSceneObject_makePointLight(lightColor, lightBrightness, transform.translation, lightRange,
                                             lightSharpness);
      break;
    case PimSceneObjectSubType_Spotlight:
      object = PimSceneObject_makeSpotlight(lightColor, lightBrightness, transform, lightCone, lightRange,
                                            lightSharpness);
      break;
    case PimSceneObjectSubType_Text:
      object = PimSceneObject_makeText(text, font, textScaleWithScene, wrapWidth);
      PimSceneObject_setTransform(object, transform);
      // The text maker adds no mesh, so the one referenced in the JSON is attached here.
      PimSceneObject_setMesh(object, mesh);
      break;
    default:
      break;
  }
  if (!object) return nullptr;
  // A name that isn't text leaves the light makers' own names.
  if (name) PimSceneObject_setName(object, name);
  // The stored id replaces the one the object had, so reading the same JSON twice gives two
  // objects with equal ids.
  PimSceneObject_setId(object, id);
  return object;
}

// The text holds the same keys as the JSON form, and the same rules decide whether an object comes
// out.
PimSceneObject PimSceneObject_makeFromString(const char *text) {
  return pim::type::fromString(text, PimSceneObject_makeFromJson);
}

char *PimSceneObject_getString(PimSceneObject object) { return pim::type::toString(PimSceneObject_getJson(object)); }
