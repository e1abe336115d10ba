// Scene objects: the record, its makers and accessors, the tree walk, the searches, the light
// gathering and the deep copy.

#include "type/PimSceneObject.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "type/PimSceneObjectRecord.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimSceneObject.h"

using pim::sceneobject::isCamera;

const char *PimSceneObject__moduleDetails =
    "{ \"title\" : \"Scene Object\", \"description\" : \"A 3D Object: visible (mesh), or virtual (group, light, "
    "camera).\", \"dependencies\" : [ \"csgjs\", \"PimBlendMode\", \"PimBoolean\", \"PimCubemap\", \"PimFont\", "
    "\"PimMesh\", \"PimMeshUtility\", \"PimPoint3d\", \"PimShader\", \"PimText\", \"PimTransform\", "
    "\"PimList_PimImage\", \"PimList_PimSceneObject\" ] }";

namespace {

// Indexed by the enum value in both conversions below, so the order must match
// PimSceneObjectSubType and a new type needs its name at the same position. Entry 0 also serves as
// the name for values out of range.
const char *const typeNames[] = {"empty",
                                 "group",
                                 "mesh",
                                 "camera-perspective",
                                 "camera-stereo",
                                 "camera-orthographic",
                                 "camera-fisheye",
                                 "light-ambient",
                                 "light-point",
                                 "light-spot",
                                 "text"};

// Retains the new part before releasing the old one, so that setting a part to itself is safe.
template <class T>
void replacePart(T &slot, T value) {
  PimRetain(value);
  PimRelease(slot);
  slot = value;
}

// Limits the value to 0..1: 1.5 becomes 1 and -0.2 becomes 0.
float clampSharpness(float sharpness) {
  sharpness = sharpness <= 1 ? sharpness : 1;  // NaN fails the test and becomes 1
  return sharpness >= 0 ? sharpness : 0;
}

// Common start of the typed makers. The type is set here, before any part is attached, because
// PimSceneObject_setChildObjects ignores an object that is not yet a group. The name may be null,
// and it goes through the setter so that the object holds its own reference.
PimSceneObject makeOfType(PimSceneObjectSubType type, PimText name, PimTransform transform) {
  PimSceneObject object = PimSceneObject_makeEmpty();
  object->type = type;
  PimSceneObject_setName(object, name);
  object->transform = transform;
  return object;
}

PimSceneObject makeQuadOn(PimMesh mesh, PimShader shader, PimPoint3d center, PimPoint3d rotation, float width,
                          float height) {
  // Quad rotations arrive in degrees, while PimTransform_makeEuler takes radians: 90 becomes about
  // 1.5708. The cube faces below are already in radians and skip this step.
  const float degrees = 0.017453292f;
  // Width and height become the x and y scale, so one mesh serves quads of any size. A later
  // PimSceneObject_setScale therefore replaces the quad's size instead of multiplying it.
  PimTransform transform = PimTransform_makeEuler(
      center, PimPoint3d{rotation.x * degrees, rotation.y * degrees, rotation.z * degrees}, PimPoint3d{width, height, 1});
  return PimSceneObject_makeMesh(mesh, shader, transform);
}

// The quad's width and height for an image of the size along one side.
void imageQuadSize(PimImage image, float size, bool sizeIsHeight, float *width, float *height) {
  // The image must not be null, which both callers check first. For 400 by 200 pixels and size 2,
  // the result is 2 by 1 when size is the width, and 4 by 2 when it is the height.
  const double w = double(image->pixelsWide), h = double(image->pixelsHigh);
  *width = sizeIsHeight ? float(w * size / h) : size;
  *height = sizeIsHeight ? size : float(h * size / w);
}

// The six faces: front, left, right, back, top, bottom.
struct Face {
  // Half a unit out from the center along one axis, so the six faces enclose a cube with sides of
  // 1.
  PimPoint3d translation;
  PimPoint3d rotation;
};
const float pi = float(M_PI);
// The front face has no rotation, so the other rotations say how far a face turns away from the
// front. The right face, for example, moves 0.5 along x and turns a quarter circle about y.
const Face faces[6] = {{{0, 0, 0.5f}, {0, 0, 0}},       {{-0.5f, 0, 0}, {0, -pi / 2, 0}},
                       {{0.5f, 0, 0}, {0, pi / 2, 0}},  {{0, 0, -0.5f}, {0, pi, 0}},
                       {{0, 0.5f, 0}, {-pi / 2, 0, 0}}, {{0, -0.5f, 0}, {pi / 2, 0, 0}}};

// Both arrays must follow the order of the faces table, since one index picks the mesh, the shader
// and the placement. The given transform goes on the group, so it moves and scales the six faces
// as one body. A null shader is replaced in PimSceneObject_makeMesh if the face has a mesh.
PimSceneObject makeCubeOf(PimTransform transform, const PimMesh meshes[6], const PimShader shaders[6]) {
  PimList_PimSceneObject children = PimListCreate_PimSceneObject();
  for (int i = 0; i < 6; ++i)
    PimListAppendValue_PimSceneObject(
        children, PimSceneObject_makeMesh(meshes[i], shaders[i],
                                          PimTransform_makeEuler(faces[i].translation, faces[i].rotation, {1, 1, 1})));
  return PimSceneObject_makeGroup(children, transform);
}

// Depth-first search for the first object that matches.
template <class Match>
bool findIn(PimSceneObject object, PimList_PimSceneObject ancestors, PimSceneObject *found, const Match &match) {
  // Null objects, whether the root or a child, simply do not match.
  if (!object) return false;
  if (match(object)) {
    // The object is handed out without a retain, so the caller borrows it from the tree. On
    // failure the output keeps its earlier value.
    if (found) *found = object;
    return true;
  }
  if (object->type != PimSceneObjectSubType_Group) return false;
  PimList_PimSceneObject children = object->group.childObjects;
  // The list serves as the path of the current descent. A match below returns at once and leaves
  // it in place, so the caller ends up with the groups from the root down to the parent of the
  // found object. The list is appended to, not cleared first.
  PimListAppendValue_PimSceneObject(ancestors, object);
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  for (uint64_t i = 1; i <= count; ++i)
    if (findIn(PimListGetValue_PimSceneObject(children, i), ancestors, found, match)) return true;
  // Nothing matched in this group, so it leaves the path again; a failed search hands the list
  // back as it came.
  PimListRemoveLastValue_PimSceneObject(ancestors);
  return false;
}

// A copy of the light or camera placed at its world matrix.
PimSceneObject copyInWorld(PimSceneObject object, const float *world) {
  // The copy stands outside the tree, so the transforms of its parents have to be folded into its
  // own. The original object keeps its local transform.
  PimSceneObject copy = PimSceneObject_copy(object);
  copy->transform = PimTransform_makeFromMatrix4x4(world);
  return copy;
}

}  // namespace

const char *PimSceneObject_cStringForType(PimSceneObjectSubType type) {
  return type >= PimSceneObjectSubType_Group && type <= PimSceneObjectSubType_Text ? typeNames[type] : typeNames[0];
}

// The match is exact and case-sensitive. Null and unknown names give the empty type, so a caller
// cannot tell them from the text "empty".
PimSceneObjectSubType PimSceneObject_typeFromCString(const char *text) {
  if (!text) return PimSceneObjectSubType_Empty;
  for (int i = 0; i <= PimSceneObjectSubType_Text; ++i)
    if (!std::strcmp(text, typeNames[i])) return PimSceneObjectSubType(i);
  return PimSceneObjectSubType_Empty;
}

// --- makers ---

void PimSceneObject_free(void *record) {
  // Runs through the registration made in PimSceneObject_makeEmpty. Parts are released whatever
  // the type is, because most part setters do not check it and PimSceneObject_setType can change
  // it while parts are attached. A new reference-holding field needs a release here and a line in
  // PimSceneObject_copy.
  auto *object = static_cast<PimSceneObject>(record);
  PimRelease(object->name);
  PimRelease(object->mesh);
  PimRelease(object->shader);
  PimRelease(object->text.text);
  PimFont_release(object->text.font);
  PimRelease(object->group.childObjects);
  delete object;
}

// Every maker here gets its record from this function. The object comes back with no reference
// held for the caller, who must retain it to keep it; this is also why PimSceneObject_findCamera
// retains an unwanted copy before releasing it.
PimSceneObject PimSceneObject_makeEmpty(void) {
  auto *object = new PimSceneObject_struct{};
  object->transform = PimTransform_makeIdentity();
  // Ties the record to its free function, so that the last release also gives up the parts it
  // holds.
  PimRegisterF(object, PimSceneObject_free, __FILE__, __LINE__, __func__, "so");
  return object;
}

// The group retains the given list itself and does not copy it, so children added to that list
// later also appear in the group.
PimSceneObject PimSceneObject_makeGroup(PimList_PimSceneObject childObjects, PimTransform transform) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_Group, nullptr, transform);
  PimSceneObject_setChildObjects(object, childObjects);
  return object;
}

PimSceneObject PimSceneObject_makeMesh(PimMesh mesh, PimShader shader, PimTransform transform) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_Mesh, nullptr, transform);
  PimSceneObject_setMesh(object, mesh);
  // The default shader steps in only when there is a mesh to draw. Without a mesh the shader stays
  // null, and attaching one later through PimSceneObject_setMesh does not add a default.
  PimSceneObject_setShader(object, mesh && !shader ? PimShader_makeDefaultShader() : shader);
  return object;
}

// Rotation is in degrees. This mesh carries no normals, which suits shaders that ignore light;
// PimSceneObject_makeQuadWithNormals is the counterpart for lit ones.
PimSceneObject PimSceneObject_makeQuad(PimShader shader, PimPoint3d center, PimPoint3d rotation, float width,
                                       float height) {
  return makeQuadOn(PimMesh_makeQuadWithoutNormals(), shader, center, rotation, width, height);
}

PimSceneObject PimSceneObject_makeQuadWithNormals(PimShader shader, PimPoint3d center, PimPoint3d rotation,
                                                  float width, float height) {
  return makeQuadOn(PimMesh_makeQuad(), shader, center, rotation, width, height);
}

// A null image gives a null object, not an empty one, so callers must be ready for null. The size
// sets one side, and the other follows from the pixel proportions.
PimSceneObject PimSceneObject_makeImage(PimImage image, PimPoint3d center, PimPoint3d rotation, float size,
                                        bool sizeIsHeight, PimReal alpha) {
  if (!image) return nullptr;
  float width, height;
  imageQuadSize(image, size, sizeIsHeight, &width, &height);
  return PimSceneObject_makeQuad(PimShader_makeUnlitImageShader(image, alpha), center, rotation, width, height);
}

// Differs from PimSceneObject_makeImage in the shader and in using a quad with normals, which the
// lighting needs.
PimSceneObject PimSceneObject_makeLitImage(PimImage image, PimPoint3d center, PimPoint3d rotation, float size,
                                           bool sizeIsHeight, PimReal alpha, PimColor highlightColor,
                                           PimReal shininess) {
  if (!image) return nullptr;
  float width, height;
  imageQuadSize(image, size, sizeIsHeight, &width, &height);
  return PimSceneObject_makeQuadWithNormals(PimShader_makeLitImageShader(image, alpha, highlightColor, shininess),
                                            center, rotation, width, height);
}

PimSceneObject PimSceneObject_makeCube(PimTransform transform, PimShader frontShader, PimShader leftShader,
                                       PimShader rightShader, PimShader backShader, PimShader topShader,
                                       PimShader bottomShader) {
  // All six faces share this one mesh, and each face object retains it separately.
  PimMesh quad = PimMesh_makeQuad();
  const PimMesh meshes[6] = {quad, quad, quad, quad, quad, quad};
  const PimShader shaders[6] = {frontShader, leftShader, rightShader, backShader, topShader, bottomShader};
  return makeCubeOf(transform, meshes, shaders);
}

PimSceneObject PimSceneObject_makeCubeMulti(PimTransform transform, int64_t columns, int64_t rows, int64_t slices,
                                            PimShader frontShader, PimShader leftShader, PimShader rightShader,
                                            PimShader backShader, PimShader topShader, PimShader bottomShader) {
  // Limits the count before narrowing it to unsigned, so that -1 becomes 2 instead of a huge
  // number, and 1000 becomes 512.
  auto limit = [](int64_t count) { return unsigned(count < 2 ? 2 : count > 512 ? 512 : count); };
  // Opposite faces have the same grid and share a mesh. Columns run along x, rows along y and
  // slices along z, so the front uses columns by rows and the sides use slices by rows.
  PimMesh frontBack = PimMesh_makePlane(limit(columns), limit(rows));
  PimMesh leftRight = PimMesh_makePlane(limit(slices), limit(rows));
  PimMesh topBottom = PimMesh_makePlane(limit(columns), limit(slices));
  // Follows the order of the faces table: front, left, right, back, top, bottom. That puts the
  // front and back mesh at positions 0 and 3.
  const PimMesh meshes[6] = {frontBack, leftRight, leftRight, frontBack, topBottom, topBottom};
  const PimShader shaders[6] = {frontShader, leftShader, rightShader, backShader, topShader, bottomShader};
  return makeCubeOf(transform, meshes, shaders);
}

// Gives a single mesh object with one shader, unlike the six-shader makers, which give a group
// with six children. Code that looks for child objects finds none here.
PimSceneObject PimSceneObject_makeCube1(PimTransform transform, PimShader shader) {
  return PimSceneObject_makeMesh(PimMesh_makeCube(), shader, transform);
}

PimSceneObject PimSceneObject_makeCube_PimShader(PimTransform transform, PimShader shader) {
  return PimSceneObject_makeCube1(transform, shader);
}

PimSceneObject PimSceneObject_makeCube_PimImage(PimTransform transform, PimImage image) {
  return PimSceneObject_makeCube1(transform, PimShader_make_PimImage(image));
}

PimSceneObject PimSceneObject_makeCube_PimColor(PimTransform transform, PimColor color) {
  return PimSceneObject_makeCube1(transform, PimShader_make_PimColor(color));
}

// Each side gets its own image, so the result is a group of six planes. The count of 2 is the
// smallest that PimSceneObject_makeCubeMulti accepts without raising it.
PimSceneObject PimSceneObject_makeCube_PimCubemap(PimTransform transform, PimCubemap cubemap) {
  return PimSceneObject_makeCubeMulti(transform, 2, 2, 2, PimShader_make_PimImage(PimCubemap_getFront(cubemap)),
                                      PimShader_make_PimImage(PimCubemap_getLeft(cubemap)),
                                      PimShader_make_PimImage(PimCubemap_getRight(cubemap)),
                                      PimShader_make_PimImage(PimCubemap_getBack(cubemap)),
                                      PimShader_make_PimImage(PimCubemap_getTop(cubemap)),
                                      PimShader_make_PimImage(PimCubemap_getBottom(cubemap)));
}

// Starts at the identity transform; the caller places the text afterwards with a setter. Text and
// font go through setters, so the object holds its own references to them.
PimSceneObject PimSceneObject_makeText(PimText text, PimFont font, bool scaleWithScene, float wrapWidth) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_Text, nullptr, PimTransform_makeIdentity());
  PimSceneObject_setText(object, text);
  PimSceneObject_setTextFont(object, font);
  object->text.scaleWithScene = scaleWithScene;
  object->text.wrapWidth = wrapWidth;
  return object;
}

// Field of view and distances are stored as given, with no range check and no test that the
// minimum lies below the maximum.
PimSceneObject PimSceneObject_makePerspectiveCamera(PimText name, PimTransform transform, float fieldOfView,
                                                    float distanceMin, float distanceMax) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_PerspectiveCamera, name, transform);
  object->camera.fieldOfView = fieldOfView;
  object->camera.distanceMin = distanceMin;
  object->camera.distanceMax = distanceMax;
  return object;
}

// Takes doubles but stores floats, so values read back through the getters may differ slightly
// from those passed in.
PimSceneObject PimSceneObject_makeStereoCamera(PimText name, PimTransform transform, PimReal fieldOfView,
                                               PimReal distanceMin, PimReal distanceMax, PimReal confocalDistance,
                                               PimReal intraocularDistance) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_StereoCamera, name, transform);
  object->camera.fieldOfView = float(fieldOfView);
  object->camera.distanceMin = float(distanceMin);
  object->camera.distanceMax = float(distanceMax);
  object->camera.confocalDistance = float(confocalDistance);
  object->camera.intraocularDistance = float(intraocularDistance);
  return object;
}

// The visible extent is set by a width in place of a field of view, which keeps its initial value.
PimSceneObject PimSceneObject_makeOrthographicCamera(PimText name, PimTransform transform, float width,
                                                     float distanceMin, float distanceMax) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_OrthographicCamera, name, transform);
  object->camera.width = width;
  object->camera.distanceMin = distanceMin;
  object->camera.distanceMax = distanceMax;
  return object;
}

PimSceneObject PimSceneObject_makeFisheyeCamera(PimText name, PimTransform transform, PimReal fieldOfView,
                                                PimReal vignetteWidth, PimReal vignetteSharpness) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_FisheyeCamera, name, transform);
  object->camera.fieldOfView = float(fieldOfView);
  object->camera.vignetteWidth = float(vignetteWidth);
  object->camera.vignetteSharpness = float(vignetteSharpness);
  // The caller cannot pass distances for this camera, so they get fixed values here; the distance
  // setters can change them afterwards.
  object->camera.distanceMin = 0;
  object->camera.distanceMax = 1000;
  return object;
}

// Sits at z = 1 without rotation and covers distances from 0.1 to 10.
PimSceneObject PimSceneObject_makeDefaultCamera(void) {
  return PimSceneObject_makePerspectiveCamera(PimText_make("default camera"),
                                              PimTransform_makeEuler({0, 0, 1}, {0, 0, 0}, {1, 1, 1}), 90, 0.1f, 10);
}

// Has no place or reach of its own: only color and brightness are set, and
// PimSceneObject_findLights later merges all ambient lights into one.
PimSceneObject PimSceneObject_makeAmbientLight(PimColor color, float brightness) {
  PimSceneObject object =
      makeOfType(PimSceneObjectSubType_AmbientLight, PimText_make("Ambient Light"), PimTransform_makeIdentity());
  object->light.color = color;
  object->light.brightness = brightness;
  return object;
}

// Takes a position instead of a full transform, leaving rotation at zero and scale at 1. Sharpness
// is limited to 0..1, while brightness and range are stored unchecked.
PimSceneObject PimSceneObject_makePointLight(PimColor color, float brightness, PimPoint3d position, float range,
                                             float sharpness) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_PointLight, PimText_make("Point Light"),
                                     PimTransform_makeEuler(position, {0, 0, 0}, {1, 1, 1}));
  object->light.color = color;
  object->light.brightness = brightness;
  object->light.range = range;
  object->light.sharpness = clampSharpness(sharpness);
  return object;
}

// Needs the full transform, since a spotlight has a direction as well as a position. The cone is
// stored as given, and only the sharpness is limited.
PimSceneObject PimSceneObject_makeSpotlight(PimColor color, float brightness, PimTransform transform, float cone,
                                            float range, float sharpness) {
  PimSceneObject object = makeOfType(PimSceneObjectSubType_Spotlight, PimText_make("Spot Light"), transform);
  object->light.color = color;
  object->light.brightness = brightness;
  object->light.cone = cone;
  object->light.range = range;
  object->light.sharpness = clampSharpness(sharpness);
  return object;
}

// --- setters ---

void PimSceneObject_setName(PimSceneObject object, PimText name) {
  // Like the other setters, this one ignores a null object, so the result of a maker that returned
  // null can be passed on without a check.
  if (object) replacePart(object->name, name);
}
void PimSceneObject_setMesh(PimSceneObject object, PimMesh mesh) {
  if (object) replacePart(object->mesh, mesh);
}
void PimSceneObject_setShader(PimSceneObject object, PimShader shader) {
  if (object) replacePart(object->shader, shader);
}
void PimSceneObject_setText(PimSceneObject object, PimText text) {
  if (object) replacePart(object->text.text, text);
}
void PimSceneObject_setTextFont(PimSceneObject object, PimFont font) {
  if (!object) return;
  // Same order as in replacePart: retaining first keeps the font alive when it is set to itself.
  PimFont_retain(font);
  PimFont_release(object->text.font);
  object->text.font = font;
}
void PimSceneObject_setChildObjects(PimSceneObject object, PimList_PimSceneObject childObjects) {
  // Ignored unless the object is already a group, so when turning another object into one, call
  // PimSceneObject_setType first.
  if (object && object->type == PimSceneObjectSubType_Group) replacePart(object->group.childObjects, childObjects);
}
void PimSceneObject_setTransform(PimSceneObject object, PimTransform transform) {
  if (object) object->transform = transform;
}
void PimSceneObject_setTranslation(PimSceneObject object, PimPoint3d translation) {
  if (object) object->transform.translation = translation;
}
void PimSceneObject_setScale(PimSceneObject object, PimPoint3d scale) {
  if (object) object->transform.scale = scale;
}
// Changes only the tag and keeps the attached parts. A group turned into a mesh still holds its
// child list, although PimSceneObject_getChildObjects then returns null, and releases it when
// freed.
void PimSceneObject_setType(PimSceneObject object, PimSceneObjectSubType type) {
  if (object) object->type = type;
}
void PimSceneObject_setId(PimSceneObject object, uint64_t id) {
  if (object) object->id = id;
}
void PimSceneObject_setRealSize(PimSceneObject object, bool isRealSize) {
  if (object) object->isRealSize = isRealSize;
}
void PimSceneObject_setPreservePhysicalSize(PimSceneObject object, bool preservePhysicalSize) {
  if (object) object->preservePhysicalSize = preservePhysicalSize;
}
void PimSceneObject_setCameraFieldOfView(PimSceneObject object, float fieldOfView) {
  if (object) object->camera.fieldOfView = fieldOfView;
}
void PimSceneObject_setCameraDistanceMin(PimSceneObject object, float distanceMin) {
  if (object) object->camera.distanceMin = distanceMin;
}
void PimSceneObject_setCameraDistanceMax(PimSceneObject object, float distanceMax) {
  if (object) object->camera.distanceMax = distanceMax;
}

// --- getters ---

PimSceneObjectSubType PimSceneObject_getType(PimSceneObject object) {
  return object ? object->type : PimSceneObjectSubType_Empty;
}
uint64_t PimSceneObject_getId(PimSceneObject object) { return object ? object->id : 0; }
// Getters of reference-counted parts return the stored pointer without retaining it. It may become
// invalid once the part is replaced or the object is freed, so retain it to keep it longer.
PimText PimSceneObject_getName(PimSceneObject object) { return object ? object->name : nullptr; }
PimMesh PimSceneObject_getMesh(PimSceneObject object) { return object ? object->mesh : nullptr; }
PimShader PimSceneObject_getShader(PimSceneObject object) { return object ? object->shader : nullptr; }
PimText PimSceneObject_getText(PimSceneObject object) { return object ? object->text.text : nullptr; }
PimList_PimSceneObject PimSceneObject_getChildObjects(PimSceneObject object) {
  // Checks the type, unlike the text, camera and light getters, which read their fields whatever
  // the object is.
  return object && object->type == PimSceneObjectSubType_Group ? object->group.childObjects : nullptr;
}
PimBlendMode PimSceneObject_getBlendMode(PimSceneObject object) {
  return object ? object->blendMode : PimBlendMode_Normal;
}
bool PimSceneObject_isRealSize(PimSceneObject object) { return object && object->isRealSize; }
bool PimSceneObject_shouldPreservePhysicalSize(PimSceneObject object) {
  return object && object->preservePhysicalSize;
}
bool PimSceneObject_shouldTextScaleWithScene(PimSceneObject object) { return object && object->text.scaleWithScene; }
PimFont PimSceneObject_getTextFont(PimSceneObject object) {
  // The default font is the answer for a null object only; an object without a font returns what
  // it has stored.
  return object ? object->text.font : PimFont_makeDefault();
}
float PimSceneObject_getTextWrapWidth(PimSceneObject object) { return object ? object->text.wrapWidth : 0; }
PimTransform PimSceneObject_getTransform(PimSceneObject object) {
  return object ? object->transform : PimTransform_makeIdentity();
}
PimPoint3d PimSceneObject_getTranslation(PimSceneObject object) {
  return object ? object->transform.translation : PimPoint3d{0, 0, 0};
}
float PimSceneObject_getCameraFieldOfView(PimSceneObject object) { return object ? object->camera.fieldOfView : 0; }
float PimSceneObject_getCameraWidth(PimSceneObject object) { return object ? object->camera.width : 0; }
float PimSceneObject_getCameraDistanceMin(PimSceneObject object) { return object ? object->camera.distanceMin : 0; }
float PimSceneObject_getCameraDistanceMax(PimSceneObject object) { return object ? object->camera.distanceMax : 0; }
float PimSceneObject_getCameraVignetteWidth(PimSceneObject object) {
  return object ? object->camera.vignetteWidth : 0;
}
float PimSceneObject_getCameraVignetteSharpness(PimSceneObject object) {
  return object ? object->camera.vignetteSharpness : 0;
}
float PimSceneObject_getCameraIntraocularDistance(PimSceneObject object) {
  return object ? object->camera.intraocularDistance : 0;
}
float PimSceneObject_getCameraConfocalDistance(PimSceneObject object) {
  return object ? object->camera.confocalDistance : 0;
}
PimColor PimSceneObject_getLightColor(PimSceneObject object) {
  return object ? object->light.color : PimColor{0, 0, 0, 0};
}
float PimSceneObject_getLightBrightness(PimSceneObject object) { return object ? object->light.brightness : 0; }
float PimSceneObject_getLightRange(PimSceneObject object) { return object ? object->light.range : 0; }
float PimSceneObject_getLightCone(PimSceneObject object) { return object ? object->light.cone : 0; }
float PimSceneObject_getLightSharpness(PimSceneObject object) { return object ? object->light.sharpness : 0; }
bool PimSceneObject_isPopulated(PimSceneObject object) {
  return object && object->type != PimSceneObjectSubType_Empty;
}

// --- trees ---

void PimSceneObject_visit(PimSceneObject object,
                          const std::function<bool(PimSceneObject object, const float modelviewMatrix[16])> &block) {
  // Walks the tree with a work list instead of recursion, so deep trees do not use up the call
  // stack. All siblings are visited before any of their children, and the children of the last
  // group come first: a root with groups A and B, holding a and b, gives root, A, B, b, a.
  if (!object) return;
  std::deque<PimSceneObject_treeState> work;
  PimSceneObject root = object;
  // Treats the root as a list of one, so the loop needs no special case. The entry points at a
  // local variable, which lives until the walk ends.
  PimSceneObject_treeState first{1, &root, {}};
  PimTransform_getMatrix(PimTransform_makeIdentity(), first.modelviewMatrix);
  work.push_back(first);
  while (!work.empty()) {
    // Copied out, because removing the entry from the queue would leave a reference dangling.
    const PimSceneObject_treeState item = work.front();
    work.pop_front();
    for (int64_t i = 0; i < item.objectCount; ++i) {
      PimSceneObject o = item.objects[i];
      if (!o) continue;
      float local[16], world[16];
      PimTransform_getMatrix(o->transform, local);
      // The object's own matrix comes first and that of its parents second. Swapping them would
      // apply the parent's rotation and scale in the wrong order.
      PimTransform_multiplyMatrices4x4(local, item.modelviewMatrix, world);
      // False ends the whole walk, not just this branch. The block sees a group before its
      // children are queued.
      if (!block(o, world)) return;
      if (o->type != PimSceneObjectSubType_Group) continue;
      const uint64_t count = PimListGetCount_PimSceneObject(o->group.childObjects);
      if (!count) continue;
      // Keeps the count and a pointer into the child list until the entry is reached, so the block
      // must not add or remove children in lists still waiting here.
      PimSceneObject_treeState children{int64_t(count), PimListGetData_PimSceneObject(o->group.childObjects), {}};
      std::memcpy(children.modelviewMatrix, world, sizeof world);
      work.push_front(children);
    }
  }
}

// Compares whole names, whereas PimSceneObject_findCamera accepts part of a name. The depth-first
// order also differs from that of PimSceneObject_visit, so with duplicate names the two may settle
// on different objects.
bool PimSceneObject_find(PimSceneObject root, PimText name, PimList_PimSceneObject ancestors,
                         PimSceneObject *foundObject) {
  return findIn(root, ancestors, foundObject, [&](PimSceneObject o) { return PimText_areEqual(o->name, name); });
}

// Copies keep the id of their original, so several objects in a tree can share one; the first in
// depth-first order is returned.
bool PimSceneObject_findById(PimSceneObject root, uint64_t id, PimList_PimSceneObject ancestors,
                             PimSceneObject *foundObject) {
  return findIn(root, ancestors, foundObject, [&](PimSceneObject o) { return o->id == id; });
}

bool PimSceneObject_findWithType(PimSceneObject root, PimSceneObjectSubType type, PimList_PimSceneObject ancestors,
                                 PimSceneObject *foundObject) {
  return findIn(root, ancestors, foundObject, [&](PimSceneObject o) { return o->type == type; });
}

// Returns a copy with its world placement, so changing it does not affect the camera in the tree.
// When no camera matches, the output is left untouched.
bool PimSceneObject_findCamera(PimSceneObject root, PimText nameToMatch, PimSceneObject *camera) {
  PimSceneObject found = nullptr;
  PimSceneObject_visit(root, [&](PimSceneObject o, const float *world) {
    if (!isCamera(o->type)) return true;
    // A null name accepts any camera, even an unnamed one. Otherwise a case-sensitive part is
    // enough: "main" matches "main camera 2".
    if (nameToMatch && (!o->name || !std::strstr(o->name, nameToMatch))) return true;
    found = copyInWorld(o, world);
    return false;
  });
  if (!found) return false;
  if (camera) {
    *camera = found;
  } else {  // nobody takes the copy
    // A new copy has no owner yet, so the retain gives the release a reference to drop, which
    // frees the copy.
    PimSceneObject_retain(found);
    PimSceneObject_release(found);
  }
  return true;
}

// Gathers the lights of a tree in one walk. Point lights and spotlights come back as copies in
// world placement, and ambient lights are reduced to one color and one brightness. Each output may
// be null.
void PimSceneObject_findLights(PimSceneObject root, PimColor *ambientColor, float *ambientBrightness,
                               PimList_PimSceneObject *pointLights, PimList_PimSceneObject *spotLights) {
  PimList_PimSceneObject points = PimListCreate_PimSceneObject(), spots = PimListCreate_PimSceneObject();
  pim::Held<PimList_PimColor> ambientColors(PimListCreate_PimColor());
  float brightness = 0;
  bool found = false;
  PimSceneObject_visit(root, [&](PimSceneObject o, const float *world) {
    switch (o->type) {
      case PimSceneObjectSubType_Spotlight: PimListAppendValue_PimSceneObject(spots, copyInWorld(o, world)); break;
      case PimSceneObjectSubType_PointLight: PimListAppendValue_PimSceneObject(points, copyInWorld(o, world)); break;
      case PimSceneObjectSubType_AmbientLight:
        // Colors are averaged later but brightness adds up: two ambient lights of 0.2 and 0.3 give
        // 0.5 with the mean of their colors.
        PimListAppendValue_PimColor(ambientColors, o->light.color);
        brightness += o->light.brightness;
        break;
      // Returns before the flag is set, so objects that are not lights do not count as lighting.
      default: return true;
    }
    // One light of any kind is enough to suppress the default lighting. A scene with a single
    // spotlight therefore gets no default point lights and an ambient brightness of 0.
    found = true;
    return true;
  });

  PimColor ambient;
  if (found) {
    ambient = PimColor_average(ambientColors);
  } else {
    // Without lights, the scene gets a weak white ambient light and three white point lights of
    // falling brightness: 0.7, 0.2 and 0.15. They go into the same list as found lights, so the
    // caller cannot tell them apart.
    ambient = PimColor{1, 1, 1, 1};
    brightness = 0.05f;
    const PimColor white{1, 1, 1, 1};
    PimListAppendValue_PimSceneObject(points, PimSceneObject_makePointLight(white, 0.7f, {-1, 1, 1}, 5, 0.5f));
    PimListAppendValue_PimSceneObject(points, PimSceneObject_makePointLight(white, 0.2f, {0.5f, 0, 1}, 5, 0));
    PimListAppendValue_PimSceneObject(points, PimSceneObject_makePointLight(white, 0.15f, {1, 0.75f, -0.5f}, 5, 0));
  }
  ambientColors.reset();

  if (ambientColor) *ambientColor = ambient;
  if (ambientBrightness) *ambientBrightness = brightness;
  // A list nobody asked for is freed here.
  auto hand = [](PimList_PimSceneObject list, PimList_PimSceneObject *out) {
    if (out) {
      *out = list;
    } else {
      PimList_PimSceneObject_retain(list);
      PimList_PimSceneObject_release(list);
    }
  };
  // A requested list is handed over even when it has no entries, and with no reference held for
  // the caller, who must retain it to keep it.
  hand(points, pointLights);
  hand(spots, spotLights);
}

// Children are copied all the way down, while mesh, shader, text and font are shared with the
// original and only retained. The id is copied too, so a copy that needs its own identity must be
// given one from PimSceneObject_getNextId.
PimSceneObject PimSceneObject_copy(PimSceneObject object) {
  if (!object) return nullptr;
  PimSceneObject copy = PimSceneObject_makeEmpty();
  // Must come before the children are attached, since PimSceneObject_setChildObjects checks the
  // type of the copy.
  copy->type = object->type;
  copy->id = object->id;
  PimSceneObject_setName(copy, object->name);
  copy->transform = object->transform;
  PimSceneObject_setMesh(copy, object->mesh);
  PimSceneObject_setShader(copy, object->shader);
  copy->isRealSize = object->isRealSize;
  copy->preservePhysicalSize = object->preservePhysicalSize;
  copy->blendMode = object->blendMode;
  // From here on only the part that fits the type is copied. Text left on an object whose type was
  // changed, for example, is not carried over.
  if (object->type == PimSceneObjectSubType_Group && object->group.childObjects) {
    PimList_PimSceneObject children = PimListCreate_PimSceneObject();
    const uint64_t count = PimListGetCount_PimSceneObject(object->group.childObjects);
    for (uint64_t i = 1; i <= count; ++i)
      PimListAppendValue_PimSceneObject(children,
                                        PimSceneObject_copy(PimListGetValue_PimSceneObject(object->group.childObjects, i)));
    PimSceneObject_setChildObjects(copy, children);
  } else if (object->type == PimSceneObjectSubType_Text) {
    PimSceneObject_setText(copy, object->text.text);
    PimSceneObject_setTextFont(copy, object->text.font);
    copy->text.scaleWithScene = object->text.scaleWithScene;
    copy->text.wrapWidth = object->text.wrapWidth;
  } else if (pim::sceneobject::isLight(object->type)) {
    // Light and camera settings are assigned whole, so a new plain field in either is copied
    // without a change here. A field holding a reference would also need a retain.
    copy->light = object->light;
  } else if (isCamera(object->type)) {
    copy->camera = object->camera;
  }
  return copy;
}

uint64_t PimSceneObject_getNextId(void) {
  // One counter for the whole process, starting at 1, so that 0 stays free as the answer of
  // PimSceneObject_getId for null. The atomic add gives threads different numbers, and relaxed
  // order is enough because no other data depends on it. Makers do not call this; the caller
  // assigns the id.
  static std::atomic<uint64_t> lastId{0};
  return lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

void PimSceneObject_retain(PimSceneObject object) { PimRetain(object); }
void PimSceneObject_release(PimSceneObject object) { PimRelease(object); }
