// Operations on whole scene-object trees: transform edits, counts, bounds, flattening, the
// summary and the dump.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/PimHeld.h"
#include "platform/base/PimLog.h"
#include "type/PimSceneObject.h"
#include "type/PimSceneObjectRecord.h"
#include "type/list/PimList_PimSceneObject.h"

using pim::sceneobject::FreeText;

namespace {

// Walks depth first, a parent before its children: world is the object's local matrix times its
// parent's, and it becomes the parent matrix of the children. A null object ends its branch.
// Because world is computed before the block runs, a block that edits object->transform doesn't
// change the matrices its children get in this walk.
void applyTo(PimSceneObject object, const float *parent,
             const std::function<void(PimSceneObject object, float modelviewMatrix[16])> &block) {
  if (!object) return;
  float local[16], world[16], given[16];
  PimTransform_getMatrix(object->transform, local);
  PimTransform_multiplyMatrices4x4(local, parent, world);
  // The block's matrix parameter is writable, so it gets a scratch copy. Writing to world itself
  // would carry the change down to the children.
  std::memcpy(given, world, sizeof world);
  block(object, given);
  // The kind is read after the block has run, so a block that changes it also decides whether
  // children are visited.
  if (object->type != PimSceneObjectSubType_Group) return;
  // Held while the children are visited, in case a block replaces a list above them.
  pim::Held<PimList_PimSceneObject> children(object->group.childObjects);
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  // List positions start at 1, so three children are read at 1, 2 and 3.
  for (uint64_t i = 1; i <= count; ++i) applyTo(PimListGetValue_PimSceneObject(children, i), world, block);
}

// --- flattening ---

enum Family { Triangles = 0, Lines = 1, Points = 2 };

// Compares positions in the PimMesh enum, so the triangle methods must come first there, then the
// line methods, then points. The result also indexes targets, primitiveSize, perPrimitive and
// methods in PimSceneObject_flatten, which must keep the same order.
Family familyOf(PimMesh_ElementAssemblyMethod method) {
  return method <= PimMesh_TriangleFan ? Triangles : method <= PimMesh_LineStrip ? Lines : Points;
}

// One mesh as the first pass of PimSceneObject_flatten found it, kept until the second pass copies
// it into buffers of known size. The pointers are borrowed from the mesh: they are read and not
// freed, so the mesh must stay alive and unchanged between the passes.
struct Source {
  PimMesh mesh;
  float world[16];
  // An elementCount of 0 means that the mesh has no element list and its vertices are used in
  // order.
  unsigned int vertexCount, elementCount;
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  PimMesh_ElementAssemblyMethod method;
  unsigned long primitives;
};

// The combined mesh of one family. The two counts are summed first and give the buffer sizes; they
// are 64-bit so that the sums can be checked against the size limit before they are narrowed.
struct Target {
  uint64_t vertexCount = 0, primitiveCount = 0;
  float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr;
  unsigned int *elements = nullptr;
  // Write positions, counted in vertices and elements rather than floats: vertex 10 starts at
  // positions + 30.
  uint64_t vertexAt = 0, elementAt = 0;
};

// The mesh's element list with the method's rules applied, as individual primitives.
void appendElements(const Source &s, uint32_t base, Target &t) {
  const uint64_t n = s.elementCount ? s.elementCount : s.vertexCount;
  // Shifts an index of the source mesh to its place in the combined one: with 100 vertices already
  // there, element 2 becomes 102.
  auto e = [&](uint64_t i) { return base + (s.elementCount ? s.elements[i] : uint32_t(i)); };
  auto put = [&](uint32_t v) { t.elements[t.elementAt++] = v; };
  switch (s.method) {
    case PimMesh_IndividualTriangles:
      // The integer division drops an unfinished last triangle: 7 elements give 7 / 3 * 3 = 6.
      for (uint64_t i = 0; i < n / 3 * 3; ++i) put(e(i));
      break;
    case PimMesh_TriangleStrip:
      for (uint64_t i = 2; i < n; ++i) {
        // The winding of a strip alternates, so the first two elements are swapped at odd i to
        // keep the triangles facing one way, as face culling needs. Elements 0 1 2 3 4 become 0 1
        // 2, then 2 1 3, then 2 3 4.
        if (i % 2 == 0) put(e(i - 2)), put(e(i - 1));
        else put(e(i - 1)), put(e(i - 2));
        put(e(i));
      }
      break;
    case PimMesh_TriangleFan:
      // Element 0 is shared by the whole fan: 0 1 2 3 becomes 0 1 2, then 0 2 3.
      for (uint64_t i = 2; i < n; ++i) put(e(0)), put(e(i - 1)), put(e(i));
      break;
    case PimMesh_IndividualLines:
      for (uint64_t i = 0; i < n / 2 * 2; ++i) put(e(i));
      break;
    case PimMesh_LineStrip:
      // Inner elements are written twice, so 0 1 2 becomes 0 1, then 1 2. Starting at 1 keeps i -
      // 1 from wrapping and writes nothing for a lone element.
      for (uint64_t i = 1; i < n; ++i) put(e(i - 1)), put(e(i));
      break;
    default:
      for (uint64_t i = 0; i < n; ++i) put(e(i));
      break;
  }
}

// Bakes the world matrix into the vertices, which is why the flattened objects can have an
// identity transform. The matrix is stored by columns, with the translation in m[12] to m[14].
void appendVertices(const Source &s, Target &t) {
  const float *m = s.world;
  for (unsigned int v = 0; v < s.vertexCount; ++v, ++t.vertexAt) {
    const float *p = s.positions + 3 * v;
    float *out = t.positions + 3 * t.vertexAt;
    out[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    out[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    out[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    // Without source normals, the zeros put in the target at allocation stay.
    if (s.normals) {
      const float *q = s.normals + 3 * v;
      float *n = t.normals + 3 * t.vertexAt;
      // A normal is a direction, so the translation is left out.
      n[0] = m[0] * q[0] + m[4] * q[1] + m[8] * q[2];
      n[1] = m[1] * q[0] + m[5] * q[1] + m[9] * q[2];
      n[2] = m[2] * q[0] + m[6] * q[1] + m[10] * q[2];
    }
    if (s.textureCoordinates) std::memcpy(t.textureCoordinates + 2 * t.vertexAt, s.textureCoordinates + 2 * v, 8);
  }
}

// --- summary ---

std::string upperFirst(const char *name) {
  std::string s = name;
  // The cast is needed because std::toupper is undefined for the negative values a plain char can
  // hold.
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// Returns malloc'd text for the caller to free. The FreeText locals own the partial texts and must
// live until PimText_format has read them.
char *cameraSummary(PimSceneObject o) {
  const PimTransform &t = o->transform;
  FreeText at(PimPoint3d_getSummary(t.translation));
  const char *rotationLabel = "Rotated";
  PimPoint3d rotation{};
  if (t.type == PimTransformTypeTargeted) {
    rotationLabel = "Target";
    rotation = t.target;
  } else {
    // A quaternion transform has no target to show: its rotation is shown as angles too.
    const PimPoint3d euler = t.type == PimTransformTypeEuler ? t.eulerRotation : PimTransform_getEuler(t);
    const float toDegrees = -57.29578f;
    rotation = PimPoint3d{euler.x * toDegrees, euler.y * toDegrees, euler.z * toDegrees};
  }
  FreeText rotationText(PimPoint3d_getSummary(rotation));
  double number = o->camera.fieldOfView;
  const char *unit = "° field of view";
  if (o->type == PimSceneObjectSubType_StereoCamera) unit = "° field of view (stereoscopic)";
  if (o->type == PimSceneObjectSubType_FisheyeCamera) unit = "° field of view (fisheye)";
  // An orthographic camera has a width instead of an angle, so number and unit change together.
  // The unit brings its own leading space because the format has none.
  if (o->type == PimSceneObjectSubType_OrthographicCamera) number = o->camera.width, unit = " unit width";
  return PimText_format(
      "<div>%s named \"%s\"</div><div>At (%s)</div><div>%s (%s)</div><div>%g%s</div><div>Shows objects between "
      "depth %g and %g</div>",
      upperFirst(PimSceneObject_cStringForType(o->type)).c_str(), o->name ? o->name : "", at.get(), rotationLabel,
      rotationText.get(), number, unit, double(o->camera.distanceMin), double(o->camera.distanceMax));
}

// An ambient light shows color and brightness alone. The other lights add position and range, and
// a spotlight also adds direction and cone; a section that doesn't apply stays empty and prints as
// nothing.
char *lightSummary(PimSceneObject o) {
  FreeText color(PimColor_getShortSummary(o->light.color));
  std::string placed, aimed;
  if (o->type != PimSceneObjectSubType_AmbientLight) {
    FreeText position(PimPoint3d_getSummary(o->transform.translation));
    FreeText text(PimText_format("<div>Position (%s)</div><div>Range %g units (%g sharpness)</div>", position.get(),
                                 double(o->light.range), double(o->light.sharpness)));
    // Copied, because text frees its buffer at the end of this block.
    placed = text.get();
  }
  if (o->type == PimSceneObjectSubType_Spotlight) {
    FreeText direction(PimPoint3d_getSummary(PimTransform_getDirection(o->transform)));
    // The cone is stored in radians: 0.7854 is shown as 45 degrees.
    FreeText text(PimText_format("<div>Direction (%s)</div><div>Cone %g°</div>", direction.get(),
                                 double(o->light.cone) * 180 / M_PI));
    aimed = text.get();
  }
  return PimText_format("<div>%s</div><div>Color %s</div><div>Brightness %g</div>%s%s",
                        upperFirst(PimSceneObject_cStringForType(o->type)).c_str(), color.get(),
                        double(o->light.brightness), placed.c_str(), aimed.c_str());
}

char *textSummary(PimSceneObject o) {
  FreeText font(PimFont_getSummary(o->text.font));
  return PimText_format("<div>\"%s\"</div><div>%sat (%g,%g)</div><div>ID %llu</div>",
                        o->text.text ? o->text.text : "", font.get(), double(o->transform.translation.x),
                        double(o->transform.translation.y), static_cast<unsigned long long>(o->id));
}

// Handles the kinds that PimSceneObject_getSummary doesn't pass to another helper, such as meshes
// and groups. Optional sections are built as strings first, so a missing one leaves no trace in
// the final format.
char *objectSummary(PimSceneObject o) {
  std::string named;
  if (o->name) {
    FreeText text(PimText_format("<div>Object named \"%s\"</div>", o->name));
    named = text.get();
  }
  FreeText transform(PimTransform_getSummary(o->transform));
  const long children =
      o->type == PimSceneObjectSubType_Group ? long(PimListGetCount_PimSceneObject(o->group.childObjects)) : 0;

  std::string totals;
  if (o->type == PimSceneObjectSubType_Group && children > 0) {
    // These have to start at 0, because PimSceneObject_getStatistics adds to what it is given.
    unsigned long descendants = 0, vertices = 0, elements = 0;
    PimSceneObject_getStatistics(o, &descendants, &vertices, &elements);
    FreeText text(PimText_format(
        "<div>%ld descendant%s</div><div>Total, including descendants:</div><div>%ld vertices, %ld elements</div>",
        long(descendants), descendants == 1 ? "" : "s", long(vertices), long(elements)));
    totals = text.get();
  }

  // The linear search keeps names in the order they are first met. It compares text, so two
  // different shaders with the same name are listed once.
  std::vector<std::string> shaderNames;
  PimSceneObject_visit(o, [&](PimSceneObject each, const float *) {
    if (each->shader && each->shader->name && *each->shader->name &&
        std::find(shaderNames.begin(), shaderNames.end(), each->shader->name) == shaderNames.end())
      shaderNames.emplace_back(each->shader->name);
    return true;
  });
  std::string shaders;
  if (!shaderNames.empty()) {
    shaders = "<div>Shaders:<ul>";
    for (const std::string &name : shaderNames) shaders += "<li>" + name + "</li>";
    shaders += "</ul></div>";
  }

  return PimText_format(
      "%s<div>%ld vertices, %ld elements</div><div>%s</div><div>ID %lld</div><div>%ld child object%s</div>%s%s",
      named.c_str(), long(PimSceneObject_getVertexCount(o)), long(PimSceneObject_getElementCount(o)), transform.get(),
      static_cast<long long>(o->id), children, children == 1 ? "" : "s", totals.c_str(), shaders.c_str());
}

// Writes a line for the object, indented by one tab per level, before those of its children. A
// null entry gets a line too, which makes a hole in a list visible.
void dumpAt(PimSceneObject object, int depth) {
  std::string line(std::size_t(depth), '\t');
  if (!object) {
    std::fprintf(stderr, "%sno object\n", line.c_str());
    return;
  }
  FreeText transform(PimTransform_getSummary(object->transform));
  FreeText head(PimText_format("%s \"%s\" (%s) ", PimSceneObject_cStringForType(object->type),
                               object->name ? object->name : "(no name)", transform.get()));
  line += head.get();
  if (object->type == PimSceneObjectSubType_Mesh) {
    FreeText mesh(PimText_format("%lu vertices, %lu elements, shader '%s' (%p)", PimSceneObject_getVertexCount(object),
                                 PimSceneObject_getElementCount(object),
                                 object->shader && object->shader->name ? object->shader->name : "",
                                 static_cast<void *>(object->shader)));
    line += mesh.get();
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  if (object->type != PimSceneObjectSubType_Group) return;
  const uint64_t count = PimListGetCount_PimSceneObject(object->group.childObjects);
  for (uint64_t i = 1; i <= count; ++i) dumpAt(PimListGetValue_PimSceneObject(object->group.childObjects, i), depth + 1);
}

}  // namespace

// --- transform edits ---

void PimSceneObject_apply(PimSceneObject object,
                          const std::function<void(PimSceneObject object, float modelviewMatrix[16])> &block) {
  // Starting from the identity makes the root's world matrix its own local one. A group that holds
  // the root has no influence, since the record has no link to its parent.
  float identity[16];
  PimTransform_getMatrix(PimTransform_makeIdentity(), identity);
  applyTo(object, identity, block);
}

// Changes the object's own transform; its children follow because their world matrices are built
// on it.
void PimSceneObject_transform(PimSceneObject object, PimTransform transform) {
  if (object) object->transform = PimTransform_composite(object->transform, transform);
}

void PimSceneObject_translate(PimSceneObject object, PimPoint3d translation) {
  if (!object) return;
  PimPoint3d &t = object->transform.translation;
  // Added as given, without passing through the object's own rotation or scale.
  t = PimPoint3d{t.x + translation.x, t.y + translation.y, t.z + translation.z};
}

void PimSceneObject_scale(PimSceneObject object, PimPoint3d scale) {
  if (!object) return;
  PimPoint3d &s = object->transform.scale;
  // Multiplies the scale already there: 2 followed by 3 gives 6. The translation stays, unlike in
  // PimSceneObject_normalize.
  s = PimPoint3d{s.x * scale.x, s.y * scale.y, s.z * scale.z};
}

void PimSceneObject_setFaceCulling(PimSceneObject object, int32_t faceCulling) {
  PimSceneObject_apply(object, [&](PimSceneObject o, float *) {
    if (!o->mesh) return;
    // Other objects may hold the same mesh, so the culling is set on a copy and they keep theirs.
    PimMesh copy = PimMesh_copyShallow(o->mesh);
    PimMesh_setFaceCulling(copy, faceCulling);
    PimSceneObject_setMesh(o, copy);
  });
}

void PimSceneObject_setBlendMode(PimSceneObject object, PimBlendMode blendMode) {
  PimSceneObject_apply(object, [&](PimSceneObject o, float *) { o->blendMode = blendMode; });
}

// --- counts and bounds ---

unsigned long PimSceneObject_getVertexCount(PimSceneObject object) {
  unsigned int count = 0;
  if (object && object->mesh) PimMesh_getCPUBuffers(object->mesh, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return count;
}

unsigned long PimSceneObject_getElementCount(PimSceneObject object) {
  unsigned int count = 0;
  if (object && object->mesh) PimMesh_getCPUBuffers(object->mesh, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr);
  return count;
}

// Adds to the totals instead of setting them, so that one set of counters can run through the
// recursion; the first caller must zero them, and a null counter is skipped. The object's own
// vertices and elements are included, but it isn't its own descendant: a group holding a mesh and
// a group of three gives 2 + 3 = 5.
void PimSceneObject_getStatistics(PimSceneObject object, unsigned long *descendantCount,
                                  unsigned long *totalVertexCount, unsigned long *totalElementCount) {
  if (!object) return;
  PimList_PimSceneObject children =
      object->type == PimSceneObjectSubType_Group ? object->group.childObjects : nullptr;
  const uint64_t count = PimListGetCount_PimSceneObject(children);
  if (descendantCount) *descendantCount += count;
  if (totalVertexCount) *totalVertexCount += PimSceneObject_getVertexCount(object);
  if (totalElementCount) *totalElementCount += PimSceneObject_getElementCount(object);
  for (uint64_t i = 1; i <= count; ++i)
    PimSceneObject_getStatistics(PimListGetValue_PimSceneObject(children, i), descendantCount, totalVertexCount,
                                 totalElementCount);
}

// Returns false and leaves box untouched when there are no vertices to bound.
bool PimSceneObject_meshBounds(PimSceneObject object, PimBox *box, float modelviewMatrix[16]) {
  if (!object || !PimSceneObject_getVertexCount(object)) return false;
  PimBox result;
  // Real-size objects and text count as a point at the matrix's translation; the extent of their
  // mesh is ignored.
  if (object->isRealSize || object->type == PimSceneObjectSubType_Text) {
    result = PimBox{{modelviewMatrix[12], modelviewMatrix[13], modelviewMatrix[14]}, {0, 0, 0}};
  } else {
    result = PimMesh_bounds(object->mesh, modelviewMatrix);
    if (object->shader) {
      // Scales the size about an unchanged center: a size of 2 with an objectScale of 1.5 becomes
      // 3.
      const float scale = object->shader->objectScale;
      result.size = PimPoint3d{result.size.x * scale, result.size.y * scale, result.size.z * scale};
    }
  }
  if (box) *box = result;
  return true;
}

// Merges boxes by their corners and converts back at the end. Along one axis, center 0 with size 2
// and center 5 with size 4 span -1 to 7, which gives center 3 and size 8.
PimBox PimSceneObject_bounds(PimSceneObject object) {
  bool any = false;
  double lo[3] = {}, hi[3] = {};
  PimSceneObject_visit(object, [&](PimSceneObject o, const float *world) {
    float matrix[16];
    std::memcpy(matrix, world, sizeof matrix);
    PimBox box;
    if (!PimSceneObject_meshBounds(o, &box, matrix)) return true;
    const double c[3] = {box.center.x, box.center.y, box.center.z}, s[3] = {box.size.x, box.size.y, box.size.z};
    for (int a = 0; a < 3; ++a) {
      const double boxLo = c[a] - s[a] / 2, boxHi = c[a] + s[a] / 2;
      // The first box is taken as it is. Comparing it with the initial zeros would stretch the
      // result to the origin.
      lo[a] = any ? std::min(lo[a], boxLo) : boxLo;
      hi[a] = any ? std::max(hi[a], boxHi) : boxHi;
    }
    any = true;
    return true;
  });
  if (!any) return PimBox{{0, 0, 0}, {0, 0, 0}};
  return PimBox{{float((lo[0] + hi[0]) / 2), float((lo[1] + hi[1]) / 2), float((lo[2] + hi[2]) / 2)},
                {float(hi[0] - lo[0]), float(hi[1] - lo[1]), float(hi[2] - lo[2])}};
}

void PimSceneObject_center(PimSceneObject object) {
  if (!object) return;
  // Empty bounds have their center at 0, so an object without vertices stays where it is.
  const PimPoint3d c = PimSceneObject_bounds(object).center;
  PimPoint3d &t = object->transform.translation;
  t = PimPoint3d{t.x - c.x, t.y - c.y, t.z - c.z};
}

void PimSceneObject_normalize(PimSceneObject object) {
  if (!object) return;
  const PimPoint3d size = PimSceneObject_bounds(object).size;
  const float largest = std::max({size.x, size.y, size.z});
  // Something without extent can't be scaled up to 1, and empty bounds would mean dividing by 0.
  if (std::fabs(largest) < 0.00001f) return;
  const float f = 1 / largest;
  PimPoint3d &s = object->transform.scale, &t = object->transform.translation;
  s = PimPoint3d{s.x * f, s.y * f, s.z * f};
  // The translation shrinks with the scale, so the object is resized about the origin: a largest
  // side of 4 gives f = 0.25, and a translation of 8 becomes 2.
  t = PimPoint3d{t.x * f, t.y * f, t.z * f};
}

// --- flattening ---

PimSceneObject PimSceneObject_flatten(PimSceneObject object) {
  // Works in two passes, one to check and measure the meshes and one to copy them. A mesh has a
  // single assembly method, so the result needs up to one mesh per family. Shaders aren't carried
  // over.
  if (!object) return nullptr;

  // Walk once for the meshes that yield primitives, with their world matrices.
  std::vector<Source> sources;
  Target targets[3];
  int32_t faceCulling = 1;
  double primitiveSize[3] = {0, 0, 0};
  bool hasTextureCoordinates = false, leftOut = false;
  PimSceneObject_visit(object, [&](PimSceneObject o, const float *world) {
    if (!o->mesh || !PimMesh_getSplitPrimitiveCount(o->mesh)) return true;
    Source s{};
    s.mesh = o->mesh;
    std::memcpy(s.world, world, sizeof s.world);
    PimMesh_getCPUBuffers(o->mesh, &s.vertexCount, &s.positions, &s.normals, &s.textureCoordinates, nullptr,
                          &s.elementCount, &s.elements);
    s.method = PimMesh_getElementAssemblyMethod(o->mesh);
    s.primitives = PimMesh_getSplitPrimitiveCount(o->mesh);
    // Elements naming vertices the mesh doesn't have would point into another mesh's vertices.
    bool sound = s.positions && s.vertexCount;
    for (unsigned int i = 0; sound && i < s.elementCount; ++i) sound = s.elements[i] < s.vertexCount;
    if (!sound) {
      leftOut = true;
      return true;
    }
    const Family f = familyOf(s.method);
    targets[f].vertexCount += s.vertexCount;
    targets[f].primitiveCount += s.primitives;
    // A combined mesh has one culling and one primitive size, so the last mesh visited in a family
    // decides for the whole family.
    if (f == Triangles) faceCulling = PimMesh_getFaceCulling(o->mesh);
    else primitiveSize[f] = PimMesh_getPrimitiveSize(o->mesh);
    if (s.textureCoordinates) hasTextureCoordinates = true;
    sources.push_back(s);
    return true;
  });
  if (leftOut) PIM_LOG("Error: A mesh whose elements name vertices it doesn't have was left out of the flattened object.");

  const unsigned perPrimitive[3] = {3, 2, 1};
  // The limit is 357913941. A vertex takes 12 bytes of positions and a triangle 12 bytes of
  // elements, so up to the limit these byte sizes fit in 32 bits, as do the casts below. Checking
  // before the allocation leaves nothing to free on return.
  for (int f = 0; f < 3; ++f)
    if (targets[f].vertexCount > UINT32_MAX / 12 || targets[f].primitiveCount > UINT32_MAX / 12) {
      PIM_LOG("Error: The scene is too large to flatten into one mesh.");
      return nullptr;
    }
  if (!targets[0].primitiveCount && !targets[1].primitiveCount && !targets[2].primitiveCount) return nullptr;

  for (int f = 0; f < 3; ++f) {
    Target &t = targets[f];
    if (!t.primitiveCount) continue;
    PimMesh_allocateCPUBuffers(unsigned(t.vertexCount), &t.positions, &t.normals, &t.textureCoordinates, nullptr,
                               unsigned(t.primitiveCount * perPrimitive[f]), &t.elements);
    // Vertices whose own mesh had no normals or coordinates get zeros.
    std::memset(t.normals, 0, t.vertexCount * 12);
    std::memset(t.textureCoordinates, 0, t.vertexCount * 8);
  }

  for (const Source &s : sources) {
    Target &t = targets[familyOf(s.method)];
    // Must be read before appendVertices moves vertexAt past this mesh, or the elements would
    // point beyond its vertices.
    const uint32_t base = uint32_t(t.vertexAt);
    appendVertices(s, t);
    appendElements(s, base, t);
  }

  const PimMesh_ElementAssemblyMethod methods[3] = {PimMesh_IndividualTriangles, PimMesh_IndividualLines,
                                                    PimMesh_Points};
  std::vector<PimMesh> meshes;
  for (int f = 0; f < 3; ++f) {
    Target &t = targets[f];
    if (!t.primitiveCount) continue;
    // A single mesh with coordinates keeps the buffers for all families. With none, the
    // zero-filled buffer is freed so that the result has no coordinates at all.
    if (!hasTextureCoordinates) {
      std::free(t.textureCoordinates);
      t.textureCoordinates = nullptr;
    }
    PimMesh mesh = PimMesh_makeFromCPUBuffers(unsigned(t.vertexCount), t.positions, t.normals, t.textureCoordinates,
                                              nullptr, unsigned(t.elementAt), t.elements, methods[f]);
    if (f == Triangles) PimMesh_setFaceCulling(mesh, faceCulling);
    else PimMesh_setPrimitiveSize(mesh, primitiveSize[f]);
    meshes.push_back(mesh);
  }

  // A lone family is returned as a plain mesh object, without a group around it.
  if (meshes.size() == 1) return PimSceneObject_makeMesh(meshes[0], nullptr, PimTransform_makeIdentity());
  PimList_PimSceneObject children = PimListCreate_PimSceneObject();
  for (PimMesh mesh : meshes)
    PimListAppendValue_PimSceneObject(children, PimSceneObject_makeMesh(mesh, nullptr, PimTransform_makeIdentity()));
  return PimSceneObject_makeGroup(children, PimTransform_makeIdentity());
}

// --- summary and dump ---

char *PimSceneObject_getSummary(PimSceneObject object) {
  // Duplicated so that the caller can free this text like the other summaries.
  if (!object || object->type == PimSceneObjectSubType_Empty) return strdup("No object");
  if (pim::sceneobject::isCamera(object->type)) return cameraSummary(object);
  if (pim::sceneobject::isLight(object->type)) return lightSummary(object);
  if (object->type == PimSceneObjectSubType_Text) return textSummary(object);
  return objectSummary(object);
}

void PimSceneObject_dump(PimSceneObject object) { dumpAt(object, 0); }
