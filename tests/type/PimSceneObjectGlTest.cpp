// Scene objects with geometry: image quads, cubes, bounds, flattening, face culling and the JSON
// form of meshes and shaders. Meshes live on the GL context.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "platform/gl/PimGl.h"
#include "tests/fixtures/PimGlFixture.h"
#include "tests/support/PimLogCapture.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimSceneObject.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::typetest::taken;

using Held = pim::Held<PimSceneObject>;

// The pixels are zero-filled, four bytes each (200 by 100 takes 80,000), and come from calloc, so
// the callback given to the image must release them with free. It captures nothing, which lets it
// convert to a plain function pointer.
pim::Held<PimImage> heldImage(uint64_t width, uint64_t height) {
  return pim::Held<PimImage>(PimImage_makeFromBuffer(std::calloc(4 * width * height, 1), GL_BGRA, width, height,
                                                     PimImageColorDepth_8, [](void *p) { std::free(p); }));
}

// Compares the number of live heap values before and after each test. A test must therefore let go
// of whatever it makes, usually by putting the root of a tree in a Held.
class PimSceneObjectGlTest : public PimGlTest {
 protected:
  // The base set-up has to run first, because the meshes made below need its GL context.
  void SetUp() override {
    PimGlTest::SetUp();
    PimShader_makeDefaultShader();  // the shared meshes and shader are made once for the process
    PimMesh_makeQuad();
    // Counted only after the shared values exist. Otherwise the first test to make them would end
    // with more live values than it began with and look like a leak.
    liveAtStart = PimHeap_getLiveCount();
  }
  // Runs after the test body has returned, so its Held locals are already gone. A higher count
  // means a missing release, a lower one a release too many.
  void TearDown() override { EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart) << "retains and releases unbalanced"; }
  std::size_t liveAtStart = 0;
};

PimTransform translated(float x, float y, float z) {
  return PimTransform_makeEuler({x, y, z}, {0, 0, 0}, {1, 1, 1});
}

// The list holds the children and the group holds the list, so one Held on the group keeps the
// whole tree alive and frees it. Raw child pointers stay usable only as long as that group does.
PimSceneObject group(std::initializer_list<PimSceneObject> children, PimTransform transform = PimTransform_makeIdentity()) {
  PimList_PimSceneObject list = PimListCreate_PimSceneObject();
  for (PimSceneObject child : children) PimListAppendValue_PimSceneObject(list, child);
  return PimSceneObject_makeGroup(list, transform);
}

// The unit quad is centred on its position, so it spans x - 0.5 to x + 0.5 and has no depth. The
// bounds tests count on these numbers.
PimSceneObject quadAt(float x, PimShader shader = nullptr) {
  return PimSceneObject_makeQuad(shader, {x, 0, 0}, {0, 0, 0}, 1, 1);
}

// A mesh of the positions (x, y pairs at z = 0), with elements when given.
PimMesh meshOf(std::initializer_list<float> xy, PimMesh_ElementAssemblyMethod method,
               std::initializer_list<unsigned> elementList = {}, bool withTextureCoordinates = false) {
  // Two floats make one vertex, so ten floats give five vertices. An odd float at the end would be
  // dropped.
  const unsigned count = unsigned(xy.size() / 2);
  float *positions, *textureCoordinates = nullptr;
  unsigned *elements = nullptr;
  // A null address asks for no buffer of that kind. Without an element list the count is 0 and
  // elements stays null, which leaves the mesh to be drawn from its vertices in order.
  PimMesh_allocateCPUBuffers(count, &positions, nullptr, withTextureCoordinates ? &textureCoordinates : nullptr,
                             nullptr, unsigned(elementList.size()), elementList.size() ? &elements : nullptr);
  const float *p = xy.begin();
  for (unsigned i = 0; i < count; ++i) {
    positions[3 * i] = p[2 * i];
    positions[3 * i + 1] = p[2 * i + 1];
    positions[3 * i + 2] = 0;
    // The first coordinate is the vertex index, so a vertex can be recognised after flattening:
    // vertex 1 gets (1, 0.5), stored at indexes 2 and 3.
    if (textureCoordinates) textureCoordinates[2 * i] = float(i), textureCoordinates[2 * i + 1] = 0.5f;
  }
  if (elements) std::copy(elementList.begin(), elementList.end(), elements);
  // The buffers go into the mesh and are not freed here.
  return PimMesh_makeFromCPUBuffers(count, positions, nullptr, textureCoordinates, nullptr,
                                    unsigned(elementList.size()), elements, method);
}

// Copies the elements out, so the result can be compared as a plain vector. With a count of 0 both
// ends of the range are equal and the vector is empty.
std::vector<unsigned> elementsOf(PimMesh mesh) {
  unsigned count = 0, *elements = nullptr;
  PimMesh_getCPUBuffers(mesh, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &elements);
  return std::vector<unsigned>(elements, elements + count);
}

TEST_F(PimSceneObjectGlTest, ImageQuadsFollowTheImagesAspectRatio) {
  auto image = heldImage(200, 100);
  // The image is twice as wide as high. A size of 2 taken as the width gives 2 by 1, and taken as
  // the height gives 4 by 2.
  const struct {
    bool sizeIsHeight;
    float width, height;
  } cases[] = {{false, 2, 1}, {true, 4, 2}};
  for (const auto &c : cases) {
    Held unlit(PimSceneObject_makeImage(image, {1, 2, 0}, {0, 0, 90}, 2, c.sizeIsHeight, 1));
    Held lit(PimSceneObject_makeLitImage(image, {1, 2, 0}, {0, 0, 90}, 2, c.sizeIsHeight, 1, {1, 1, 1, 1}, 10));
    for (PimSceneObject o : {unlit.get(), lit.get()}) {
      PimTransform t = PimSceneObject_getTransform(o);
      EXPECT_TRUE(PimPoint3d_areEqual(t.scale, {c.width, c.height, 1})) << c.sizeIsHeight;
      EXPECT_TRUE(PimPoint3d_areEqual(t.translation, {1, 2, 0}));
      // The maker takes its rotation in degrees, while the transform keeps radians: 90 becomes pi
      // / 2.
      EXPECT_NEAR(t.eulerRotation.z, M_PI / 2, 1e-6);
      EXPECT_NE(PimSceneObject_getShader(o), nullptr);
    }
    // The unlit image can share the quad without normals, but lighting needs them, so the lit one
    // uses the other shared quad.
    EXPECT_EQ(PimSceneObject_getMesh(unlit), PimMesh_makeQuadWithoutNormals());
    EXPECT_EQ(PimSceneObject_getMesh(lit), PimMesh_makeQuad());
  }
  EXPECT_EQ(PimSceneObject_makeImage(nullptr, {0, 0, 0}, {0, 0, 0}, 1, false, 1), nullptr);
}

TEST_F(PimSceneObjectGlTest, MeshesWithoutShaderGetTheDefaultOne) {
  Held quad(quadAt(0));
  EXPECT_EQ(PimSceneObject_getShader(quad), PimShader_makeDefaultShader());
  // The default shader is filled in only where there is a mesh to draw. With neither mesh nor
  // shader, the shader stays null.
  Held bare(PimSceneObject_makeMesh(nullptr, nullptr, PimTransform_makeIdentity()));
  EXPECT_EQ(PimSceneObject_getShader(bare), nullptr);
}

TEST_F(PimSceneObjectGlTest, CubesHaveSixPlacedFaces) {
  PimShader shaders[6];
  // A different shader for each face makes the face order visible: a swapped pair would fail the
  // comparison below.
  for (int i = 0; i < 6; ++i) shaders[i] = PimShader_make(("face " + std::to_string(i)).c_str());
  Held cube(PimSceneObject_makeCube(translated(0, 0, -2), shaders[0], shaders[1], shaders[2], shaders[3], shaders[4],
                                    shaders[5]));
  PimList_PimSceneObject faces = PimSceneObject_getChildObjects(cube);
  ASSERT_EQ(PimListGetCount_PimSceneObject(faces), 6u);
  // By position the order is front, left, right, back, top, bottom, each face half a unit from the
  // cube's centre.
  const PimPoint3d translations[6] = {{0, 0, 0.5f}, {-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, -0.5f}, {0, 0.5f, 0}, {0, -0.5f, 0}};
  for (int i = 0; i < 6; ++i) {
    // List positions start at 1, the arrays at 0.
    PimSceneObject face = PimListGetValue_PimSceneObject(faces, i + 1);
    EXPECT_EQ(PimSceneObject_getShader(face), shaders[i]);
    EXPECT_EQ(PimSceneObject_getMesh(face), PimMesh_makeQuad());
    EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(face), translations[i])) << i;
  }
  // Face translations are relative to the cube, but its bounds include its own transform, so the
  // centre lies at z = -2.
  PimBox box = PimSceneObject_bounds(cube);
  EXPECT_TRUE(PimPoint3d_areEqual(box.center, {0, 0, -2}));
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, {1, 1, 1}));

  // The three numbers are vertex counts along x, y and z, kept between 2 and 512: 1 becomes 2,
  // 1000 becomes 512 and 3 stays. The front spans x and y (2 * 512), the left side z and y (3 *
  // 512), and the top x and z (2 * 3).
  Held multi(PimSceneObject_makeCubeMulti(PimTransform_makeIdentity(), 1, 1000, 3, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr));
  PimList_PimSceneObject planes = PimSceneObject_getChildObjects(multi);
  PimMesh front = PimSceneObject_getMesh(PimListGetValue_PimSceneObject(planes, 1));
  EXPECT_EQ(PimSceneObject_getVertexCount(PimListGetValue_PimSceneObject(planes, 1)), 2u * 512u);
  EXPECT_EQ(PimSceneObject_getMesh(PimListGetValue_PimSceneObject(planes, 4)), front);  // back shares the front's plane
  EXPECT_EQ(PimSceneObject_getVertexCount(PimListGetValue_PimSceneObject(planes, 2)), 3u * 512u);
  EXPECT_EQ(PimSceneObject_getVertexCount(PimListGetValue_PimSceneObject(planes, 5)), 2u * 3u);

  // With one colour for the whole cube, a single mesh object is enough, not a group of six faces.
  Held single(PimSceneObject_makeCube_PimColor(PimTransform_makeIdentity(), {1, 0, 0, 1}));
  EXPECT_EQ(PimSceneObject_getMesh(single), PimMesh_makeCube());
  EXPECT_EQ(PimSceneObject_getType(single), PimSceneObjectSubType_Mesh);
}

TEST_F(PimSceneObjectGlTest, BoundsMergeTheTreeAndRealSizeObjectsArePoints) {
  Held pair(group({quadAt(0), quadAt(2)}));
  PimBox box = PimSceneObject_bounds(pair);
  // The quads cover -0.5 to 0.5 and 1.5 to 2.5 along x. Together they reach from -0.5 to 2.5,
  // which gives centre 1 and size 3.
  EXPECT_TRUE(PimPoint3d_areEqual(box.center, {1, 0, 0}));
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, {3, 1, 0}));

  PimSceneObject pinned = quadAt(5);
  // A real-size object adds only its position to the bounds. If the quad's extent counted, the box
  // would end at 5.5 and be 6 wide.
  PimSceneObject_setRealSize(pinned, true);
  Held withPoint(group({quadAt(0), pinned}, translated(0, 1, 0)));
  box = PimSceneObject_bounds(withPoint);
  EXPECT_TRUE(PimPoint3d_areEqual(box.center, {2.25f, 1, 0}));  // -0.5 to 5
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, {5.5f, 1, 0}));

  // An oval's shader draws in the middle half of its quad.
  Held oval(PimSceneObject_makeQuad(PimShader_makeUnlitCircleShader({1, 1, 1, 1}, 1), {0, 0, 0}, {0, 0, 0}, 2, 2));
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_bounds(oval).size, {1, 1, 0}));

  Held nothing(group({PimSceneObject_makeEmpty()}));
  box = PimSceneObject_bounds(nothing);
  EXPECT_TRUE(PimPoint3d_areEqual(box.center, {0, 0, 0}));
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, {0, 0, 0}));
  PimBox none;
  float identity[16];
  PimTransform_getMatrix(PimTransform_makeIdentity(), identity);
  // The return value tells a tree without geometry from one whose box has no size. The box passed
  // in has no initial value, so it must not be read after false.
  EXPECT_FALSE(PimSceneObject_meshBounds(nothing, &none, identity));
}

TEST_F(PimSceneObjectGlTest, CenterAndNormalize) {
  Held wide(PimSceneObject_makeQuad(nullptr, {3, 1, 0}, {0, 0, 0}, 4, 2));
  PimSceneObject_setTranslation(wide, {1, 2, 0});
  // Normalizing divides scale and translation by the longest side, here 4: the scale (4, 2, 1)
  // becomes (1, 0.5, 0.25) and the translation (1, 2, 0) becomes (0.25, 0.5, 0).
  PimSceneObject_normalize(wide);
  PimTransform t = PimSceneObject_getTransform(wide);
  EXPECT_TRUE(PimPoint3d_areEqual(t.scale, {1, 0.5f, 0.25f}));
  EXPECT_TRUE(PimPoint3d_areEqual(t.translation, {0.25f, 0.5f, 0}));

  Held flat(PimSceneObject_makeQuad(nullptr, {1, 1, 0}, {0, 0, 0}, 0, 0));
  // The longest side is 0 and cannot be divided by, so the object keeps its transform.
  PimSceneObject_normalize(flat);
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTransform(flat).scale, {0, 0, 1}));
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(flat), {1, 1, 0}));

  Held pair(group({quadAt(0), quadAt(2)}, translated(1, 1, 0)));
  // The children are centred on (1, 0, 0) within the group, which places the box's centre at (2,
  // 1, 0). Subtracting that from the translation (1, 1, 0) leaves (-1, 0, 0).
  PimSceneObject_center(pair);
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(pair), {-1, 0, 0}));
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_bounds(pair).center, {0, 0, 0}));
}

TEST_F(PimSceneObjectGlTest, FaceCullingChangesCopiesNotSharedMeshes) {
  Held tree(group({quadAt(0), quadAt(1), PimSceneObject_makeEmpty()}));
  // Both quads use the mesh shared by the whole process. Changing it in place would alter quads in
  // other trees, so each child gets a mesh of its own, and the shared one still reports 1.
  PimSceneObject_setFaceCulling(tree, 2);
  EXPECT_EQ(PimMesh_getFaceCulling(PimMesh_makeQuadWithoutNormals()), 1);
  for (uint64_t i = 1; i <= 2; ++i) {
    PimMesh mesh = PimSceneObject_getMesh(PimListGetValue_PimSceneObject(PimSceneObject_getChildObjects(tree), i));
    EXPECT_NE(mesh, PimMesh_makeQuadWithoutNormals());
    EXPECT_EQ(PimMesh_getFaceCulling(mesh), 2);
  }
  // A child without a mesh is passed over and gains none.
  EXPECT_EQ(PimSceneObject_getMesh(PimListGetValue_PimSceneObject(PimSceneObject_getChildObjects(tree), 3)), nullptr);
}

// --- flattening ---

TEST_F(PimSceneObjectGlTest, StripsAndFansBecomeIndividualTriangles) {
  // Five vertices give three triangles either way. In a strip every second triangle swaps its
  // first two vertices, (2, 1, 3) for (1, 2, 3), to keep the same winding and so the same front
  // side. In a fan each triangle starts at vertex 0.
  const struct {
    PimMesh_ElementAssemblyMethod method;
    std::vector<unsigned> expected;
  } cases[] = {{PimMesh_TriangleStrip, {0, 1, 2, 2, 1, 3, 2, 3, 4}}, {PimMesh_TriangleFan, {0, 1, 2, 0, 2, 3, 0, 3, 4}}};
  for (const auto &c : cases) {
    Held tree(group({PimSceneObject_makeMesh(meshOf({0, 0, 1, 0, 0, 1, 1, 1, 2, 0}, c.method), nullptr,
                                             translated(10, 0, 0))}));
    Held flat(PimSceneObject_flatten(tree));
    ASSERT_EQ(PimSceneObject_getType(flat), PimSceneObjectSubType_Mesh);
    PimMesh mesh = PimSceneObject_getMesh(flat);
    EXPECT_EQ(PimMesh_getElementAssemblyMethod(mesh), PimMesh_IndividualTriangles);
    EXPECT_EQ(elementsOf(mesh), c.expected);
    EXPECT_EQ(mesh->positions[0], 10);  // world space
    EXPECT_EQ(PimSceneObject_getShader(flat), PimShader_makeDefaultShader());
  }
  // The same rules over an element list, offset past the vertices before it.
  Held two(group({PimSceneObject_makeMesh(meshOf({0, 0, 1, 0, 0, 1}, PimMesh_IndividualTriangles), nullptr,
                                          PimTransform_makeIdentity()),
                  PimSceneObject_makeMesh(meshOf({0, 0, 1, 0, 0, 1, 1, 1}, PimMesh_TriangleStrip, {3, 2, 1, 0}),
                                          nullptr, PimTransform_makeIdentity())}));
  Held flat(PimSceneObject_flatten(two));
  // The first mesh takes vertices 0 to 2, so the strip's elements 3, 2, 1, 0 become 6, 5, 4, 3.
  // Its triangles are then (6, 5, 4) and, with the swap, (4, 5, 3).
  EXPECT_EQ(elementsOf(PimSceneObject_getMesh(flat)), (std::vector<unsigned>{0, 1, 2, 6, 5, 4, 4, 5, 3}));
}

TEST_F(PimSceneObjectGlTest, ALineStripAloneBecomesOneMeshOfLines) {
  PimMesh strip = meshOf({0, 0, 1, 0, 1, 1}, PimMesh_LineStrip);
  // The size must carry over to the flattened mesh. The strip's three vertices become two separate
  // lines, 0 to 1 and 1 to 2.
  PimMesh_setPrimitiveSize(strip, 3);
  Held tree(group({PimSceneObject_makeMesh(strip, nullptr, PimTransform_makeIdentity())}));
  Held flat(PimSceneObject_flatten(tree));
  ASSERT_EQ(PimSceneObject_getType(flat), PimSceneObjectSubType_Mesh);
  PimMesh mesh = PimSceneObject_getMesh(flat);
  EXPECT_EQ(PimMesh_getElementAssemblyMethod(mesh), PimMesh_IndividualLines);
  EXPECT_EQ(PimMesh_getPrimitiveSize(mesh), 3);
  EXPECT_EQ(elementsOf(mesh), (std::vector<unsigned>{0, 1, 1, 2}));
  EXPECT_EQ(mesh->textureCoordinates, nullptr);  // no mesh of the tree had any
}

TEST_F(PimSceneObjectGlTest, TrianglesAndPointsBecomeAGroupTrianglesFirst) {
  // The points come first in the tree but last in the result, so the order follows the kind of
  // geometry and not the place in the tree.
  PimMesh points = meshOf({5, 5, 6, 6}, PimMesh_Points, {}, true);
  PimMesh_setPrimitiveSize(points, 4);
  Held tree(group({PimSceneObject_makeMesh(points, nullptr, PimTransform_makeIdentity()),
                   PimSceneObject_makeQuad(nullptr, {0, 0, 0}, {0, 0, 0}, 2, 2)}));
  PimSceneObject_setFaceCulling(tree, 0);
  Held flat(PimSceneObject_flatten(tree));
  ASSERT_EQ(PimSceneObject_getType(flat), PimSceneObjectSubType_Group);
  PimList_PimSceneObject parts = PimSceneObject_getChildObjects(flat);
  ASSERT_EQ(PimListGetCount_PimSceneObject(parts), 2u);
  PimMesh triangles = PimSceneObject_getMesh(PimListGetValue_PimSceneObject(parts, 1));
  PimMesh dots = PimSceneObject_getMesh(PimListGetValue_PimSceneObject(parts, 2));
  EXPECT_EQ(PimMesh_getElementAssemblyMethod(triangles), PimMesh_IndividualTriangles);
  EXPECT_EQ(PimMesh_getFaceCulling(triangles), 0);
  EXPECT_EQ(PimMesh_getElementAssemblyMethod(dots), PimMesh_Points);
  EXPECT_EQ(PimMesh_getPrimitiveSize(dots), 4);
  // Each part numbers its vertices from 0. Sharing one buffer with the quad's four vertices would
  // have given 4 and 5.
  EXPECT_EQ(elementsOf(dots), (std::vector<unsigned>{0, 1}));
  ASSERT_NE(dots->textureCoordinates, nullptr);
  EXPECT_EQ(dots->textureCoordinates[2], 1);
  PimBox box = PimSceneObject_bounds(PimListGetValue_PimSceneObject(parts, 1));
  EXPECT_TRUE(PimPoint3d_areEqual(box.size, {2, 2, 0}));
}

TEST_F(PimSceneObjectGlTest, NothingToFlattenGivesNoObject) {
  // A strip needs three vertices for its first triangle. This one has two and the other child has
  // no mesh, so there is nothing to build an object from.
  Held tree(group({PimSceneObject_makeMesh(meshOf({0, 0, 1, 1}, PimMesh_TriangleStrip), nullptr,
                                           PimTransform_makeIdentity()),
                   PimSceneObject_makeEmpty()}));
  EXPECT_EQ(PimSceneObject_flatten(tree), nullptr);
  EXPECT_EQ(PimSceneObject_flatten(nullptr), nullptr);
}

TEST_F(PimSceneObjectGlTest, FlatteningLeavesOutMeshesWhoseElementsNameMissingVertices) {
  // The capture has to exist before flattening starts, or the message would be missed.
  PimLogCapture log;
  // Element 7 points past the three vertices, and following it would read outside the buffer. The
  // whole mesh is left out, while the rest of the tree is still flattened.
  Held tree(group({PimSceneObject_makeMesh(meshOf({0, 0, 1, 0, 0, 1}, PimMesh_IndividualTriangles, {0, 1, 7}),
                                           nullptr, PimTransform_makeIdentity()),
                   quadAt(0)}));
  Held flat(PimSceneObject_flatten(tree));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(PimSceneObject_getVertexCount(flat), 4u);  // the quad alone
  EXPECT_TRUE(log.contains("Error: A mesh whose elements name vertices it doesn't have"));
}

// --- JSON and summaries with geometry ---

TEST_F(PimSceneObjectGlTest, MeshObjectsSurviveTheirJsonForm) {
  PimShader shader = PimShader_make("Tint");
  Held quad(quadAt(1, shader));
  PimSceneObject_setId(quad, 5);
  PimSceneObject_setRealSize(quad, true);
  PimSceneObject_setPreservePhysicalSize(quad, true);
  // The normal blend mode is left out of the JSON, so the key appears only after another mode is
  // set.
  const std::string plain = taken(PimSceneObject_getString(quad));
  EXPECT_EQ(plain.find("blendMode"), std::string::npos);
  PimSceneObject_setBlendMode(quad, PimBlendMode_Multiply);
  const std::string written = taken(PimSceneObject_getString(quad));
  EXPECT_NE(written.find("\"blendMode\":\"multiply\""), std::string::npos) << written;

  Held back(PimSceneObject_makeFromString(written.c_str()));
  ASSERT_NE(back, nullptr);
  // The JSON refers to a mesh by its pointer, so reading gives back the very same live mesh and
  // not a copy of its vertices.
  EXPECT_EQ(PimSceneObject_getMesh(back), PimMesh_makeQuadWithoutNormals());
  EXPECT_EQ(PimSceneObject_getShader(back), shader);
  EXPECT_TRUE(PimSceneObject_isRealSize(back));
  EXPECT_TRUE(PimSceneObject_shouldPreservePhysicalSize(back));
  EXPECT_EQ(PimSceneObject_getBlendMode(back), PimBlendMode_Multiply);
  EXPECT_EQ(PimSceneObject_getId(back), 5u);
  EXPECT_EQ(taken(PimSceneObject_getString(back)), written);

  // A text's mesh goes with it.
  Held text(PimSceneObject_makeText(PimText_make("a"), PimFont_makeDefault(), false, 1));
  PimSceneObject_setMesh(text, PimMesh_makeQuad());
  Held textBack(PimSceneObject_makeFromString(taken(PimSceneObject_getString(text)).c_str()));
  EXPECT_EQ(PimSceneObject_getMesh(textBack), PimMesh_makeQuad());

  // A mesh read without a shader, or with one the process doesn't know, gets the default shader.
  const std::string mesh = taken(PimMesh_getString(PimMesh_makeQuad()));
  // The second form names a pointer that belongs to no known shader. It must be looked up, not
  // followed, and then treated like a missing one.
  for (const std::string &shaderPart : {std::string(""), std::string(",\"shader\":{\"pointer\":64}")}) {
    const std::string text = "{\"type\":\"mesh\",\"mesh\":" + mesh + shaderPart + "}";
    Held read(PimSceneObject_makeFromString(text.c_str()));
    EXPECT_EQ(PimSceneObject_getShader(read), PimShader_makeDefaultShader()) << text;
  }
  // A dead mesh is not taken.
  PimMesh gone = meshOf({0, 0, 1, 0, 0, 1}, PimMesh_IndividualTriangles);
  // The text has to be written while the mesh is alive, since it records the mesh's address.
  const std::string goneText = "{\"type\":\"mesh\",\"mesh\":" + taken(PimMesh_getString(gone)) + "}";
  // A new value starts without references, so this pair takes the count to 1 and back to 0, which
  // destroys the mesh. Its address in the text is now stale.
  PimRetain(gone);
  PimRelease(gone);
  Held dead(PimSceneObject_makeFromString(goneText.c_str()));
  EXPECT_EQ(PimSceneObject_getMesh(dead), nullptr);
}

TEST_F(PimSceneObjectGlTest, GroupSummariesTotalTheGeometryAndNameSharedShadersOnce) {
  PimShader shared = PimShader_make("Shared");
  // Each quad has 4 vertices and 6 elements, which makes 12 and 18 for three. The shared shader is
  // used twice but listed once, in the order of first use.
  Held tree(group({quadAt(0, shared), quadAt(1, shared), quadAt(2, PimShader_make("Other"))}));
  PimSceneObject_setName(tree, PimText_make("three"));
  const std::string summary = taken(PimSceneObject_getSummary(tree));
  EXPECT_NE(summary.find("<div>3 child objects</div><div>3 descendants</div><div>Total, including descendants:</div>"
                         "<div>12 vertices, 18 elements</div>"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("<div>Shaders:<ul><li>Shared</li><li>Other</li></ul></div>"), std::string::npos) << summary;
}

}  // namespace
