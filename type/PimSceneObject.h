#pragma once
// "A 3D Object: visible (mesh), or virtual (group, light, camera)": the node of the scene graph,
// a counted record that a 2D layer is too. Trees are walked with each object's world matrix.
//
//   PimSceneObject g = PimSceneObject_makeGroup(children, PimTransform_makeIdentity()); PimSceneObject_retain(g);
//   PimSceneObject_visit(g, [](PimSceneObject o, const float *world) { ...; return true; });
//   PimSceneObject_release(g);
//
// World matrices are 16 floats, column-major: an object's world matrix applies its own matrix
// first and its parent's world matrix second. Makers return unheld objects; a null object is no
// object and every operation accepts it.

#include <json-c/json.h>

#include <cstdint>
#include <functional>

#include "type/PimBlendMode.h"
#include "type/PimBox.h"
#include "type/PimColor.h"
#include "type/PimCubemap.h"
#include "type/PimFont.h"
#include "type/PimImage.h"
#include "type/PimMesh.h"
#include "type/PimPoint3d.h"
#include "type/PimShader.h"
#include "type/PimText.h"
#include "type/PimTransform.h"

typedef struct PimSceneObject_struct *PimSceneObject;
typedef struct PimList_PimSceneObject_struct *PimList_PimSceneObject;

enum PimSceneObjectSubType : int32_t {
  PimSceneObjectSubType_Empty = 0,
  PimSceneObjectSubType_Group = 1,
  PimSceneObjectSubType_Mesh = 2,
  PimSceneObjectSubType_PerspectiveCamera = 3,
  PimSceneObjectSubType_StereoCamera = 4,
  PimSceneObjectSubType_OrthographicCamera = 5,
  PimSceneObjectSubType_FisheyeCamera = 6,
  PimSceneObjectSubType_AmbientLight = 7,
  PimSceneObjectSubType_PointLight = 8,
  PimSceneObjectSubType_Spotlight = 9,
  PimSceneObjectSubType_Text = 10,
};

// One work item of the tree walk: objects that share a parent, and the parent's world matrix.
struct PimSceneObject_treeState {
  int64_t objectCount;
  PimSceneObject *objects;  // not retained
  float modelviewMatrix[16];
};

extern const char *PimSceneObject__moduleDetails;

// The kind's name ("mesh", "camera-perspective", ...); values outside the table are "empty".
const char *PimSceneObject_cStringForType(PimSceneObjectSubType type);
// The kind of the first name that equals the text; any other text (or none) is empty.
PimSceneObjectSubType PimSceneObject_typeFromCString(const char *text);

// --- makers ---

PimSceneObject PimSceneObject_makeEmpty(void);
PimSceneObject PimSceneObject_makeGroup(PimList_PimSceneObject childObjects, PimTransform transform);
// A mesh without shader gets the default shader.
PimSceneObject PimSceneObject_makeMesh(PimMesh mesh, PimShader shader, PimTransform transform);
// The unit quad scaled to width × height, rotated by `rotation` in degrees, at the centre.
PimSceneObject PimSceneObject_makeQuad(PimShader shader, PimPoint3d center, PimPoint3d rotation, float width,
                                       float height);
PimSceneObject PimSceneObject_makeQuadWithNormals(PimShader shader, PimPoint3d center, PimPoint3d rotation,
                                                  float width, float height);
// An image quad whose other side follows the image's aspect ratio; none without image.
PimSceneObject PimSceneObject_makeImage(PimImage image, PimPoint3d center, PimPoint3d rotation, float size,
                                        bool sizeIsHeight, PimReal alpha);
PimSceneObject PimSceneObject_makeLitImage(PimImage image, PimPoint3d center, PimPoint3d rotation, float size,
                                           bool sizeIsHeight, PimReal alpha, PimColor highlightColor,
                                           PimReal shininess);
// A group of six faces on one shared quad: front, left, right, back, top, bottom.
PimSceneObject PimSceneObject_makeCube(PimTransform transform, PimShader frontShader, PimShader leftShader,
                                       PimShader rightShader, PimShader backShader, PimShader topShader,
                                       PimShader bottomShader);
// The same faces on planes of the given vertex counts (each limited to 2 to 512).
PimSceneObject PimSceneObject_makeCubeMulti(PimTransform transform, int64_t columns, int64_t rows, int64_t slices,
                                            PimShader frontShader, PimShader leftShader, PimShader rightShader,
                                            PimShader backShader, PimShader topShader, PimShader bottomShader);
// One mesh object on the unit cube.
PimSceneObject PimSceneObject_makeCube1(PimTransform transform, PimShader shader);
PimSceneObject PimSceneObject_makeCube_PimShader(PimTransform transform, PimShader shader);
PimSceneObject PimSceneObject_makeCube_PimImage(PimTransform transform, PimImage image);
PimSceneObject PimSceneObject_makeCube_PimColor(PimTransform transform, PimColor color);
PimSceneObject PimSceneObject_makeCube_PimCubemap(PimTransform transform, PimCubemap cubemap);
// No mesh: the scene-text maker adds one.
PimSceneObject PimSceneObject_makeText(PimText text, PimFont font, bool scaleWithScene, float wrapWidth);

PimSceneObject PimSceneObject_makePerspectiveCamera(PimText name, PimTransform transform, float fieldOfView,
                                                    float distanceMin, float distanceMax);
PimSceneObject PimSceneObject_makeStereoCamera(PimText name, PimTransform transform, PimReal fieldOfView,
                                               PimReal distanceMin, PimReal distanceMax, PimReal confocalDistance,
                                               PimReal intraocularDistance);
PimSceneObject PimSceneObject_makeOrthographicCamera(PimText name, PimTransform transform, float width,
                                                     float distanceMin, float distanceMax);
// Depth range 0 to 1000.
PimSceneObject PimSceneObject_makeFisheyeCamera(PimText name, PimTransform transform, PimReal fieldOfView,
                                                PimReal vignetteWidth, PimReal vignetteSharpness);
// "default camera": perspective at (0, 0, 1), 90°, depth 0.1 to 10.
PimSceneObject PimSceneObject_makeDefaultCamera(void);

PimSceneObject PimSceneObject_makeAmbientLight(PimColor color, float brightness);
// Sharpness is limited to 0 to 1 (NaN gives 1).
PimSceneObject PimSceneObject_makePointLight(PimColor color, float brightness, PimPoint3d position, float range,
                                             float sharpness);
PimSceneObject PimSceneObject_makeSpotlight(PimColor color, float brightness, PimTransform transform, float cone,
                                            float range, float sharpness);

// --- setters: nothing for a null object; parts are retained before the old ones go ---

void PimSceneObject_setName(PimSceneObject object, PimText name);
void PimSceneObject_setMesh(PimSceneObject object, PimMesh mesh);
void PimSceneObject_setShader(PimSceneObject object, PimShader shader);
void PimSceneObject_setText(PimSceneObject object, PimText text);
void PimSceneObject_setTextFont(PimSceneObject object, PimFont font);
// Groups only.
void PimSceneObject_setChildObjects(PimSceneObject object, PimList_PimSceneObject childObjects);
void PimSceneObject_setTransform(PimSceneObject object, PimTransform transform);
void PimSceneObject_setTranslation(PimSceneObject object, PimPoint3d translation);
void PimSceneObject_setScale(PimSceneObject object, PimPoint3d scale);
void PimSceneObject_setType(PimSceneObject object, PimSceneObjectSubType type);
void PimSceneObject_setId(PimSceneObject object, uint64_t id);
void PimSceneObject_setRealSize(PimSceneObject object, bool isRealSize);
void PimSceneObject_setPreservePhysicalSize(PimSceneObject object, bool preservePhysicalSize);
void PimSceneObject_setCameraFieldOfView(PimSceneObject object, float fieldOfView);
void PimSceneObject_setCameraDistanceMin(PimSceneObject object, float distanceMin);
void PimSceneObject_setCameraDistanceMax(PimSceneObject object, float distanceMax);

// --- getters: parts unretained; a null object gives the defaults ---

PimSceneObjectSubType PimSceneObject_getType(PimSceneObject object);
uint64_t PimSceneObject_getId(PimSceneObject object);
PimText PimSceneObject_getName(PimSceneObject object);
PimMesh PimSceneObject_getMesh(PimSceneObject object);
PimShader PimSceneObject_getShader(PimSceneObject object);
PimText PimSceneObject_getText(PimSceneObject object);
PimList_PimSceneObject PimSceneObject_getChildObjects(PimSceneObject object);  // groups only
PimBlendMode PimSceneObject_getBlendMode(PimSceneObject object);
bool PimSceneObject_isRealSize(PimSceneObject object);
bool PimSceneObject_shouldPreservePhysicalSize(PimSceneObject object);
bool PimSceneObject_shouldTextScaleWithScene(PimSceneObject object);
PimFont PimSceneObject_getTextFont(PimSceneObject object);
float PimSceneObject_getTextWrapWidth(PimSceneObject object);
PimTransform PimSceneObject_getTransform(PimSceneObject object);
PimPoint3d PimSceneObject_getTranslation(PimSceneObject object);
float PimSceneObject_getCameraFieldOfView(PimSceneObject object);
float PimSceneObject_getCameraWidth(PimSceneObject object);
float PimSceneObject_getCameraDistanceMin(PimSceneObject object);
float PimSceneObject_getCameraDistanceMax(PimSceneObject object);
float PimSceneObject_getCameraVignetteWidth(PimSceneObject object);
float PimSceneObject_getCameraVignetteSharpness(PimSceneObject object);
float PimSceneObject_getCameraIntraocularDistance(PimSceneObject object);
float PimSceneObject_getCameraConfocalDistance(PimSceneObject object);
PimColor PimSceneObject_getLightColor(PimSceneObject object);
float PimSceneObject_getLightBrightness(PimSceneObject object);
float PimSceneObject_getLightRange(PimSceneObject object);
float PimSceneObject_getLightCone(PimSceneObject object);
float PimSceneObject_getLightSharpness(PimSceneObject object);
bool PimSceneObject_isPopulated(PimSceneObject object);

// --- trees ---

// Breadth of siblings first: for G with children A (A1, A2) and B (B1), G, A, B, B1, A1, A2.
// The block returns false to stop; it must not change the child lists of the tree.
void PimSceneObject_visit(PimSceneObject object,
                          const std::function<bool(PimSceneObject object, const float modelviewMatrix[16])> &block);

// Depth-first, the root first. On success `ancestors` holds the groups from the root down to
// the found object's parent; on failure it is as it was.
bool PimSceneObject_find(PimSceneObject root, PimText name, PimList_PimSceneObject ancestors,
                         PimSceneObject *foundObject);
bool PimSceneObject_findById(PimSceneObject root, uint64_t id, PimList_PimSceneObject ancestors,
                             PimSceneObject *foundObject);
bool PimSceneObject_findWithType(PimSceneObject root, PimSceneObjectSubType type, PimList_PimSceneObject ancestors,
                                 PimSceneObject *foundObject);

// The first camera in walk order whose name contains the text (any camera for none), as a new
// copy carrying its world transform; the tree is unchanged.
bool PimSceneObject_findCamera(PimSceneObject root, PimText nameToMatch, PimSceneObject *camera);

// The lights in world space, in new unheld lists; a tree without lights gets the default rig.
void PimSceneObject_findLights(PimSceneObject root, PimColor *ambientColor, float *ambientBrightness,
                               PimList_PimSceneObject *pointLights, PimList_PimSceneObject *spotLights);

// A new tree sharing the meshes, shaders and texts.
PimSceneObject PimSceneObject_copy(PimSceneObject object);

// Ids from 1, never repeated in the process.
uint64_t PimSceneObject_getNextId(void);
void PimSceneObject_retain(PimSceneObject object);
void PimSceneObject_release(PimSceneObject object);
// The deallocator, by which the heap tells scene objects from other values.
void PimSceneObject_free(void *object);

// --- operations on whole trees ---

// Depth-first, pre-order; the block may change the object it is given.
void PimSceneObject_apply(PimSceneObject object,
                          const std::function<void(PimSceneObject object, float modelviewMatrix[16])> &block);
void PimSceneObject_transform(PimSceneObject object, PimTransform transform);
void PimSceneObject_translate(PimSceneObject object, PimPoint3d translation);
void PimSceneObject_scale(PimSceneObject object, PimPoint3d scale);
// Every mesh of the tree is replaced by a shallow copy with the culling; shared meshes stay.
void PimSceneObject_setFaceCulling(PimSceneObject object, int32_t faceCulling);
void PimSceneObject_setBlendMode(PimSceneObject object, PimBlendMode blendMode);

unsigned long PimSceneObject_getVertexCount(PimSceneObject object);
unsigned long PimSceneObject_getElementCount(PimSceneObject object);
// Adds this object's and its descendants' numbers to the counters.
void PimSceneObject_getStatistics(PimSceneObject object, unsigned long *descendantCount,
                                  unsigned long *totalVertexCount, unsigned long *totalElementCount);

// The object's own box under the matrix; false without vertices. Real-size and text objects are
// points.
bool PimSceneObject_meshBounds(PimSceneObject object, PimBox *box, float modelviewMatrix[16]);
// The box of the whole tree; the zero box when nothing has bounds.
PimBox PimSceneObject_bounds(PimSceneObject object);
void PimSceneObject_center(PimSceneObject object);
// Scales the object so that its largest extent is 1.
void PimSceneObject_normalize(PimSceneObject object);

// The tree's geometry in world space: one mesh object, a group of up to three (triangles, lines,
// points), or none.
PimSceneObject PimSceneObject_flatten(PimSceneObject object);

// --- serial forms; meshes and shaders are references into this process ---

PimSceneObject PimSceneObject_makeFromJson(json_object *js);
json_object *PimSceneObject_getJson(PimSceneObject object);
PimSceneObject PimSceneObject_makeFromString(const char *text);
char *PimSceneObject_getString(PimSceneObject object);
char *PimSceneObject_getSummary(PimSceneObject object);
void PimSceneObject_dump(PimSceneObject object);
