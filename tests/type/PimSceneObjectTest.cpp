// Scene objects without geometry: trees of groups, cameras, lights and texts; their searches,
// walks, copies, JSON forms and summaries. Every test ends with the heap as it started.

#include "type/PimSceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/type/PimValueTestSupport.h"
#include "type/PimLayer.h"
#include "type/list/PimList_PimBlendMode.h"
#include "type/list/PimList_PimLayer.h"
#include "type/list/PimList_PimSceneObject.h"

namespace {

using pim::typetest::jsonText;
using pim::typetest::taken;

// The first test of the program: nothing has asked for an id yet.
TEST(PimSceneObjectId, StartsAtOneAndCounts) {
  // Both numbers depend on a single counter for the whole process. Running the tests in another
  // order, or repeating them in one process, can make them fail.
  EXPECT_EQ(PimSceneObject_getNextId(), 1u);
  EXPECT_EQ(PimSceneObject_getNextId(), 2u);
}

using Held = pim::Held<PimSceneObject>;

// Checks each test for leaks by comparing heap counts. Values still referenced when the test body
// ends, and values made but never retained and released, both show up.
class PimSceneObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PimShader_makeDefaultShader();  // made once for the process, with a name that stays
    // Read after the default shader is made, so that this lasting value isn't charged to whichever
    // test happens to need it first.
    liveAtStart = PimHeap_getLiveCount();
  }
  // The body's locals are destroyed before this runs, so the Held objects have let go of their
  // trees by now.
  void TearDown() override { EXPECT_EQ(PimHeap_getLiveCount(), liveAtStart) << "retains and releases unbalanced"; }
  std::size_t liveAtStart = 0;
};

PimTransform translated(float x, float y, float z) {
  return PimTransform_makeEuler({x, y, z}, {0, 0, 0}, {1, 1, 1});
}

// Returns the object it was given, so that naming can be nested inside the calls that build a
// tree.
PimSceneObject named(PimSceneObject object, const char *name) {
  PimSceneObject_setName(object, PimText_make(name));
  return object;
}

// Appending makes the list hold each child, and the group holds the list. Holding the outermost
// group is therefore enough for a whole nested tree, and inner calls need no Held of their own.
PimSceneObject group(const char *name, std::initializer_list<PimSceneObject> children,
                     PimTransform transform = PimTransform_makeIdentity()) {
  PimList_PimSceneObject list = PimListCreate_PimSceneObject();
  for (PimSceneObject child : children) PimListAppendValue_PimSceneObject(list, child);
  return named(PimSceneObject_makeGroup(list, transform), name);
}

PimSceneObject empty(const char *name, PimTransform transform = PimTransform_makeIdentity()) {
  PimSceneObject object = named(PimSceneObject_makeEmpty(), name);
  PimSceneObject_setTransform(object, transform);
  return object;
}

// G with children A (A1, A2) and B (B1).
PimSceneObject sampleTree() {
  // Six objects in all, so the root has five descendants. Every one has a name, which the order
  // checks below rely on.
  return group("G", {group("A", {empty("A1"), empty("A2")}), group("B", {empty("B1")})});
}

// Positions run from 1 up to and including the count, so an empty list gives no names. Each item
// must have a name, because a std::string cannot be built from a null pointer.
std::vector<std::string> namesOf(PimList_PimSceneObject list) {
  std::vector<std::string> names;
  for (uint64_t i = 1; i <= PimListGetCount_PimSceneObject(list); ++i)
    names.emplace_back(PimSceneObject_getName(PimListGetValue_PimSceneObject(list, i)));
  return names;
}

// The temporary string lives until the end of the whole expression, long enough for the parser to
// read it. The result is not held yet, so callers put it in a Held.
PimSceneObject roundTrip(PimSceneObject object) {
  return PimSceneObject_makeFromString(taken(PimSceneObject_getString(object)).c_str());
}

// --- walking and searching ---

TEST_F(PimSceneObjectTest, VisitsSiblingsTogetherAndLaterSiblingsChildrenFirst) {
  Held tree(sampleTree());
  std::vector<std::string> order;
  // The walk reports a group's children side by side before going deeper, and then opens the last
  // sibling first. That is why B1 comes before A1 and A2.
  PimSceneObject_visit(tree, [&](PimSceneObject o, const float *) {
    order.emplace_back(PimSceneObject_getName(o));
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"G", "A", "B", "B1", "A1", "A2"}));

  order.clear();
  PimSceneObject_visit(tree, [&](PimSceneObject o, const float *) {
    order.emplace_back(PimSceneObject_getName(o));
    // Returning false ends the whole walk and not just the branch: B is a sibling of A and is
    // still not visited.
    return order.back() != "A";
  });
  EXPECT_EQ(order, (std::vector<std::string>{"G", "A"}));
  // Without a root the visitor must not be called at all, so being called counts as a failure.
  PimSceneObject_visit(nullptr, [](PimSceneObject, const float *) -> bool { ADD_FAILURE(); return true; });
}

TEST_F(PimSceneObjectTest, WorldMatricesApplyTheObjectFirstThenItsParent) {
  // The parent turns a quarter about z and moves by (1, 0, 0); the child sits at (2, 0, 0).
  PimTransform parent = PimTransform_makeEuler({1, 0, 0}, {0, 0, float(M_PI / 2)}, {1, 1, 1});
  PimTransform child = PimTransform_makeEuler({2, 0, 0}, {0, 0, 0}, {3, 1, 1});
  Held tree(group("P", {empty("C", child)}, parent));
  std::vector<std::vector<float>> worlds;
  PimSceneObject_visit(tree, [&](PimSceneObject, const float *m) {
    // Copies the sixteen numbers, so the checks don't depend on the matrix pointer once the walk
    // has moved on.
    worlds.emplace_back(m, m + 16);
    return true;
  });
  ASSERT_EQ(worlds.size(), 2u);
  // The second entry is the child. The matrices are stored by column: 12 to 14 hold the
  // translation and 0 to 2 show where the x axis goes. Multiplying in the wrong order would put
  // the origin at (5, 0, 0), since the child's scale and offset would act on the parent's (1, 0,
  // 0).
  const std::vector<float> &w = worlds[1];
  EXPECT_NEAR(w[12], 1, 1e-5);  // (2, 0, 0) turned to (0, 2, 0), then moved by (1, 0, 0)
  EXPECT_NEAR(w[13], 2, 1e-5);
  EXPECT_NEAR(w[14], 0, 1e-5);
  EXPECT_NEAR(w[0], 0, 1e-5);  // the child's x axis, scaled by 3, now points along y
  EXPECT_NEAR(w[1], 3, 1e-5);
}

TEST_F(PimSceneObjectTest, FindLeavesTheAncestorsRootFirst) {
  Held tree(sampleTree());
  auto ancestors = HELD_LIST(PimSceneObject, {});
  PimSceneObject found = nullptr;
  ASSERT_TRUE(PimSceneObject_find(tree, "A2", ancestors, &found));
  EXPECT_STREQ(PimSceneObject_getName(found), "A2");
  // The list holds the path down to the match but not the match itself.
  EXPECT_EQ(namesOf(ancestors), (std::vector<std::string>{"G", "A"}));

  auto unchanged = HELD_LIST(PimSceneObject, {});
  // Starting with one entry shows that a failed search leaves the list as it was and doesn't leave
  // behind the branches it tried.
  PimListAppendValue_PimSceneObject(unchanged, tree);
  EXPECT_FALSE(PimSceneObject_find(tree, "Z", unchanged, &found));
  EXPECT_EQ(namesOf(unchanged), (std::vector<std::string>{"G"}));
  EXPECT_FALSE(PimSceneObject_find(nullptr, "G", ancestors, &found));
}

TEST_F(PimSceneObjectTest, FindByIdAndByKindTestTheRootFirst) {
  Held tree(sampleTree());
  // Goes to the second child, B, and then to its first child. The tree owns the object, so no
  // extra reference is needed.
  PimSceneObject b1 = PimListGetValue_PimSceneObject(
      PimSceneObject_getChildObjects(PimListGetValue_PimSceneObject(PimSceneObject_getChildObjects(tree), 2)), 1);
  // An id above 32 bits, so that cutting it to a smaller type anywhere on the way would make the
  // search fail.
  PimSceneObject_setId(b1, 1ull << 40);
  PimSceneObject found = nullptr;
  auto ancestors = HELD_LIST(PimSceneObject, {});
  ASSERT_TRUE(PimSceneObject_findById(tree, 1ull << 40, ancestors, &found));
  EXPECT_EQ(found, b1);
  EXPECT_EQ(namesOf(ancestors), (std::vector<std::string>{"G", "B"}));

  // Passing null for the ancestors is allowed when the path isn't wanted. The root is a group
  // itself and therefore matches before its children.
  ASSERT_TRUE(PimSceneObject_findWithType(tree, PimSceneObjectSubType_Group, nullptr, &found));
  EXPECT_EQ(found, tree);
  // This search goes down each branch in turn and finds A1. The order used by visit would have
  // reached B1 first.
  ASSERT_TRUE(PimSceneObject_findWithType(tree, PimSceneObjectSubType_Empty, nullptr, &found));
  EXPECT_STREQ(PimSceneObject_getName(found), "A1");
  EXPECT_FALSE(PimSceneObject_findWithType(tree, PimSceneObjectSubType_Text, nullptr, &found));
}

TEST_F(PimSceneObjectTest, FindCameraGivesAWorldPlacedCopyAndMatchesNames) {
  PimSceneObject unnamed =
      PimSceneObject_makePerspectiveCamera(nullptr, translated(0, 0, 5), 60, 0.1f, 100);
  PimSceneObject side = PimSceneObject_makeOrthographicCamera(PimText_make("side view"), translated(0, 2, 0), 4, 0, 10);
  Held tree(group("scene", {group("rig", {unnamed, side}, translated(1, 0, 0))}));

  PimSceneObject camera = nullptr;
  // A null name accepts any camera, including one without a name.
  ASSERT_TRUE(PimSceneObject_findCamera(tree, nullptr, &camera));  // the first in walk order
  {
    // The camera returned is a new copy owned by nobody, so it must be held to be freed. The inner
    // block ends that before the variable is used again.
    Held held(camera);
    EXPECT_NE(camera, unnamed);
    PimPoint3d t = PimSceneObject_getTranslation(camera);
    // The rig's offset of 1 along x is added to the camera's own (0, 0, 5), so the copy can be
    // used without knowing its ancestors.
    EXPECT_NEAR(t.x, 1, 1e-5);
    EXPECT_NEAR(t.z, 5, 1e-5);
    EXPECT_EQ(PimSceneObject_getCameraFieldOfView(camera), 60);
    EXPECT_NEAR(PimSceneObject_getTranslation(unnamed).x, 0, 0);  // the tree keeps its local transform
  }
  // Names match by part, and an empty text is part of every name. A camera without a name has
  // nothing to match against and is passed over.
  ASSERT_TRUE(PimSceneObject_findCamera(tree, "", &camera));  // an empty name skips unnamed cameras
  {
    Held held(camera);
    EXPECT_STREQ(PimSceneObject_getName(camera), "side view");
    EXPECT_EQ(PimSceneObject_getCameraWidth(camera), 4);
  }
  // "view" is only part of "side view", which is enough for a match.
  ASSERT_TRUE(PimSceneObject_findCamera(tree, "view", &camera));
  PimSceneObject again = nullptr;
  // Searching twice must give the same place. If the world transform were written back into the
  // tree, the rig's offset would be added again and x would become 2.
  ASSERT_TRUE(PimSceneObject_findCamera(tree, "view", &again));
  {
    Held a(camera), b(again);
    EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(camera), PimSceneObject_getTranslation(again)));
    EXPECT_NEAR(PimSceneObject_getTranslation(camera).x, 1, 1e-5);
    EXPECT_NEAR(PimSceneObject_getTranslation(camera).y, 2, 1e-5);
  }
  // Cleared first, to show that a failed search doesn't write to the output.
  camera = nullptr;
  EXPECT_FALSE(PimSceneObject_findCamera(tree, "front", &camera));
  EXPECT_EQ(camera, nullptr);
  EXPECT_FALSE(PimSceneObject_findCamera(nullptr, nullptr, &camera));
}

// Collects the result of one light search and holds both lists while the checks read them. The
// lights in the lists stay valid only as long as this object exists.
struct Lights {
  PimColor ambient{};
  // No search result is negative here, so this value would reveal a brightness that was left
  // unwritten.
  float brightness = -1;
  PimList_PimSceneObject points = nullptr, spots = nullptr;
  explicit Lights(PimSceneObject root) {
    PimSceneObject_findLights(root, &ambient, &brightness, &points, &spots);
    // The lists arrive without a reference for the caller. Each one is retained here and released
    // once in the destructor.
    PimList_PimSceneObject_retain(points);
    PimList_PimSceneObject_retain(spots);
  }
  ~Lights() {
    PimList_PimSceneObject_release(points);
    PimList_PimSceneObject_release(spots);
  }
};

TEST_F(PimSceneObjectTest, ATreeWithoutLightsGetsTheDefaultRig) {
  Held tree(sampleTree());
  Lights lights(tree);
  EXPECT_TRUE(PimColor_areEqual(lights.ambient, PimColor{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(lights.brightness, 0.05f);
  // With no spotlights there is still a list, only an empty one, so callers can count it without a
  // null check.
  EXPECT_EQ(PimListGetCount_PimSceneObject(lights.spots), 0u);
  ASSERT_EQ(PimListGetCount_PimSceneObject(lights.points), 3u);
  // The rig in list order: brightness, position and sharpness. The first light is the strongest
  // and the only one with a sharpness above 0.
  const struct {
    float brightness;
    PimPoint3d position;
    float sharpness;
  } rig[] = {{0.7f, {-1, 1, 1}, 0.5f}, {0.2f, {0.5f, 0, 1}, 0}, {0.15f, {1, 0.75f, -0.5f}, 0}};
  for (int i = 0; i < 3; ++i) {
    PimSceneObject light = PimListGetValue_PimSceneObject(lights.points, i + 1);
    EXPECT_FLOAT_EQ(PimSceneObject_getLightBrightness(light), rig[i].brightness);
    EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(light), rig[i].position));
    EXPECT_FLOAT_EQ(PimSceneObject_getLightRange(light), 5);
    EXPECT_FLOAT_EQ(PimSceneObject_getLightSharpness(light), rig[i].sharpness);
  }
}

TEST_F(PimSceneObjectTest, LightsAreGatheredInWorldSpace) {
  {
    // The light sits at (0, 1, 0) inside a group moved by (2, 0, 0), so it must be reported at (2,
    // 1, 0).
    Held tree(group("g", {PimSceneObject_makePointLight({1, 0, 0, 1}, 0.5f, {0, 1, 0}, 3, 0.5f)}, translated(2, 0, 0)));
    Lights lights(tree);
    // One light of any kind here is enough to keep the default rig away. With no ambient light in
    // the tree, ambient colour and brightness are then zero.
    EXPECT_TRUE(PimColor_areEqual(lights.ambient, PimColor{0, 0, 0, 0}));
    EXPECT_EQ(lights.brightness, 0);
    ASSERT_EQ(PimListGetCount_PimSceneObject(lights.points), 1u);
    EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(PimListGetValue_PimSceneObject(lights.points, 1)),
                                    PimPoint3d{2, 1, 0}));
  }
  {
    // Ambient brightness adds up, 0.1 + 0.2 = 0.3, while the colours are averaged without regard
    // to brightness: red and blue give (0.5, 0, 0.5). Weighted by brightness, the result would
    // lean towards blue.
    Held tree(group("g", {PimSceneObject_makeAmbientLight({1, 0, 0, 1}, 0.1f),
                          PimSceneObject_makeAmbientLight({0, 0, 1, 1}, 0.2f),
                          PimSceneObject_makeSpotlight({1, 1, 1, 1}, 1, translated(0, 0, 1), 0.5f, 4, 1)}));
    Lights lights(tree);
    EXPECT_NEAR(lights.brightness, 0.3, 1e-6);
    EXPECT_TRUE(PimColor_areEqual(lights.ambient, PimColor{0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(PimListGetCount_PimSceneObject(lights.points), 0u);
    EXPECT_EQ(PimListGetCount_PimSceneObject(lights.spots), 1u);
  }
}

TEST_F(PimSceneObjectTest, LightSharpnessIsLimited) {
  // Sharpness is kept between 0 and 1, for both light kinds. NaN compares false with every number,
  // so it needs a case of its own, and it ends up as 1.
  const struct {
    float given, stored;
  } cases[] = {{2, 1}, {-1, 0}, {0.25f, 0.25f}, {NAN, 1}};
  for (const auto &c : cases) {
    Held point(PimSceneObject_makePointLight({1, 1, 1, 1}, 1, {0, 0, 0}, 1, c.given));
    Held spot(PimSceneObject_makeSpotlight({1, 1, 1, 1}, 1, PimTransform_makeIdentity(), 1, 1, c.given));
    EXPECT_EQ(PimSceneObject_getLightSharpness(point), c.stored) << c.given;
    EXPECT_EQ(PimSceneObject_getLightSharpness(spot), c.stored) << c.given;
  }
}

// --- records ---

TEST_F(PimSceneObjectTest, MakersFillTheirKinds) {
  Held fallback(PimSceneObject_makeDefaultCamera());
  EXPECT_EQ(PimSceneObject_getType(fallback), PimSceneObjectSubType_PerspectiveCamera);
  EXPECT_STREQ(PimSceneObject_getName(fallback), "default camera");
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(fallback), {0, 0, 1}));
  EXPECT_FLOAT_EQ(PimSceneObject_getCameraFieldOfView(fallback), 90);
  EXPECT_FLOAT_EQ(PimSceneObject_getCameraDistanceMin(fallback), 0.1f);
  EXPECT_FLOAT_EQ(PimSceneObject_getCameraDistanceMax(fallback), 10);

  // A fisheye camera takes no depth range from its caller and gets the fixed range 0 to 1000. The
  // last argument is the vignette sharpness.
  Held fisheye(PimSceneObject_makeFisheyeCamera(nullptr, PimTransform_makeIdentity(), 180, 0.5, 0.25));
  EXPECT_EQ(PimSceneObject_getCameraDistanceMin(fisheye), 0);
  EXPECT_EQ(PimSceneObject_getCameraDistanceMax(fisheye), 1000);
  EXPECT_EQ(PimSceneObject_getCameraVignetteSharpness(fisheye), 0.25f);

  // After the field of view come the nearest and farthest distance, then the confocal distance 3
  // and the intraocular distance 0.1. They are all plain numbers, so a swapped pair would compile
  // without a complaint.
  Held stereo(PimSceneObject_makeStereoCamera(nullptr, PimTransform_makeIdentity(), 70, 1, 2, 3, 0.1));
  EXPECT_EQ(PimSceneObject_getCameraConfocalDistance(stereo), 3);
  EXPECT_EQ(PimSceneObject_getCameraIntraocularDistance(stereo), 0.1f);

  Held ambient(PimSceneObject_makeAmbientLight({1, 1, 1, 1}, 1));
  Held point(PimSceneObject_makePointLight({1, 1, 1, 1}, 1, {1, 2, 3}, 1, 1));
  Held spot(PimSceneObject_makeSpotlight({1, 1, 1, 1}, 1, PimTransform_makeIdentity(), 1, 1, 1));
  // Light makers take no name and supply one of their own.
  EXPECT_STREQ(PimSceneObject_getName(ambient), "Ambient Light");
  EXPECT_STREQ(PimSceneObject_getName(point), "Point Light");
  EXPECT_STREQ(PimSceneObject_getName(spot), "Spot Light");

  Held empty(PimSceneObject_makeEmpty());
  EXPECT_FALSE(PimSceneObject_isPopulated(empty));
  EXPECT_TRUE(PimSceneObject_isPopulated(point));
  // Making an object doesn't draw on the id counter. The id stays 0 until it is set.
  EXPECT_EQ(PimSceneObject_getId(empty), 0u);
  EXPECT_EQ(PimSceneObject_getMesh(empty), nullptr);
  EXPECT_EQ(PimSceneObject_getShader(empty), nullptr);
}

TEST_F(PimSceneObjectTest, ANullObjectGivesTheDefaults) {
  PimSceneObject none = nullptr;
  // A null object reads like an empty one, so code that walks or prints objects needs no check
  // before each getter.
  EXPECT_EQ(PimSceneObject_getType(none), PimSceneObjectSubType_Empty);
  EXPECT_EQ(PimSceneObject_getName(none), nullptr);
  EXPECT_EQ(PimSceneObject_getChildObjects(none), nullptr);
  EXPECT_TRUE(PimFont_areEqual(PimSceneObject_getTextFont(none), PimFont_makeDefault()));
  // The default is the identity transform. A zeroed one would have scale 0 and collapse whatever
  // it is applied to.
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTransform(none).scale, {1, 1, 1}));
  EXPECT_TRUE(PimColor_areEqual(PimSceneObject_getLightColor(none), {0, 0, 0, 0}));
  EXPECT_FALSE(PimSceneObject_isPopulated(none));
  EXPECT_EQ(PimSceneObject_copy(none), nullptr);
  // Setters accept null as well and return without effect, leaving nothing allocated behind.
  PimSceneObject_setName(none, "x");  // nothing happens
  PimSceneObject_setChildObjects(none, nullptr);
  EXPECT_EQ(taken(PimSceneObject_getSummary(none)), "No object");
  // The JSON form is the word null, while the summary is a phrase meant for a reader.
  EXPECT_EQ(taken(PimSceneObject_getString(none)), "null");
}

TEST_F(PimSceneObjectTest, PartsAreHeldAndSettingAPartToItselfIsSafe) {
  PimText name = PimText_make("kept");
  // The test keeps a reference of its own, so the count can still be read after the object is
  // gone. A new text starts at 0, and this makes it 1.
  PimText_retain(name);
  {
    Held object(PimSceneObject_makeEmpty());
    PimSceneObject_setName(object, name);
    EXPECT_EQ(PimHeap_getReferenceCount(name), 2);
    // Setting the same text again must leave the count unchanged. A retain without its release
    // would give 3, a release without its retain would give 1.
    PimSceneObject_setName(object, name);
    EXPECT_EQ(PimHeap_getReferenceCount(name), 2);
  }
  // Destroying the object gave back its reference, and only the test's own is left.
  EXPECT_EQ(PimHeap_getReferenceCount(name), 1);
  PimText_release(name);
}

TEST_F(PimSceneObjectTest, OnlyGroupsHaveChildren) {
  Held text(PimSceneObject_makeText(PimText_make("hi"), PimFont_makeDefault(), false, INFINITY));
  auto list = HELD_LIST(PimSceneObject, {PimSceneObject_makeEmpty()});
  // A text isn't a group, so the list is ignored, and the text it already had is untouched.
  PimSceneObject_setChildObjects(text, list);
  EXPECT_EQ(PimSceneObject_getChildObjects(text), nullptr);
  EXPECT_STREQ(PimSceneObject_getText(text), "hi");
}

TEST_F(PimSceneObjectTest, ChangingTheKindNeverReadsOnePartAsAnother) {
  // A text turned group and back keeps its text, and as a group it has no children.
  Held object(PimSceneObject_makeText(PimText_make("words"), PimFont_makeDefault(), true, 2));
  // Only the kind changes, and the text remains stored. The children must have a place of their
  // own, or the getter below would return the text as if it were a list.
  PimSceneObject_setType(object, PimSceneObjectSubType_Group);
  EXPECT_EQ(PimSceneObject_getChildObjects(object), nullptr);
  std::size_t visited = 0;
  // Counts the objects reached. Only the object itself may be visited, since the walk would
  // otherwise take the stored text for a child list.
  PimSceneObject_visit(object, [&](PimSceneObject, const float *) { return ++visited, true; });
  EXPECT_EQ(visited, 1u);
  auto children = HELD_LIST(PimSceneObject, {PimSceneObject_makeEmpty()});
  // Now that the object is a group the list is accepted, and it has to survive the change to text
  // and back.
  PimSceneObject_setChildObjects(object, children);
  PimSceneObject_setType(object, PimSceneObjectSubType_Text);
  EXPECT_STREQ(PimSceneObject_getText(object), "words");
  PimSceneObject_setText(object, PimText_make("other"));  // doesn't touch the child list
  PimSceneObject_setType(object, PimSceneObjectSubType_Group);
  // It is the same list and not a copy, because the object holds the one it was given.
  EXPECT_EQ(PimSceneObject_getChildObjects(object), children.get());
}

TEST_F(PimSceneObjectTest, CopyIsDeepForGroupsAndSharesParts) {
  PimSceneObject text = PimSceneObject_makeText(PimText_make("t"), PimFont_makeDefault(), true, 3);
  // The id is copied along with the rest, so after a copy two objects carry the same id. Code that
  // searches by id should keep that in mind.
  PimSceneObject_setId(text, 9);
  Held tree(group("root", {text, PimSceneObject_makeSpotlight({1, 0, 0, 1}, 2, translated(1, 2, 3), 0.5f, 4, 0.3f)}));
  Held copy(PimSceneObject_copy(tree));
  // A copy with the same child list would let edits to one tree appear in the other, so both the
  // list and its items are new.
  EXPECT_NE(PimSceneObject_getChildObjects(copy), PimSceneObject_getChildObjects(tree));
  ASSERT_EQ(PimListGetCount_PimSceneObject(PimSceneObject_getChildObjects(copy)), 2u);
  PimSceneObject textCopy = PimListGetValue_PimSceneObject(PimSceneObject_getChildObjects(copy), 1);
  EXPECT_NE(textCopy, text);
  EXPECT_EQ(PimSceneObject_getText(textCopy), PimSceneObject_getText(text));  // shared, not copied
  EXPECT_EQ(PimSceneObject_getId(textCopy), 9u);
  EXPECT_TRUE(PimSceneObject_shouldTextScaleWithScene(textCopy));
  EXPECT_EQ(PimSceneObject_getTextWrapWidth(textCopy), 3);
  PimSceneObject spotCopy = PimListGetValue_PimSceneObject(PimSceneObject_getChildObjects(copy), 2);
  // Each light setting is compared by itself, because a new field has to be added to the copying
  // code as well and is easily missed there.
  EXPECT_EQ(PimSceneObject_getLightCone(spotCopy), 0.5f);
  EXPECT_EQ(PimSceneObject_getLightRange(spotCopy), 4);
  EXPECT_EQ(PimSceneObject_getLightSharpness(spotCopy), 0.3f);
  EXPECT_STREQ(PimSceneObject_getName(copy), "root");
}

TEST_F(PimSceneObjectTest, StatisticsCountDescendants) {
  Held tree(sampleTree());
  // Must start at zero, because the call adds to what is already there. The root isn't counted, so
  // six objects give 5 descendants.
  unsigned long descendants = 0, vertices = 0, elements = 0;
  PimSceneObject_getStatistics(tree, &descendants, &vertices, &elements);
  EXPECT_EQ(descendants, 5u);
  EXPECT_EQ(vertices, 0u);
  // Null outputs are skipped. The second call adds another 5 to the first 5, which lets a caller
  // total several trees.
  PimSceneObject_getStatistics(tree, &descendants, nullptr, nullptr);  // adds
  EXPECT_EQ(descendants, 10u);
}

TEST_F(PimSceneObjectTest, TransformEditsAndApplyReachTheWholeTree) {
  Held tree(sampleTree());
  PimSceneObject_translate(tree, {1, 2, 3});
  // Translations add up: (1, 2, 3) and (1, 0, 0) give (2, 2, 3). The scale that follows changes
  // only the scale and leaves the position alone.
  PimSceneObject_translate(tree, {1, 0, 0});
  PimSceneObject_scale(tree, {2, 3, 4});
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(tree), {2, 2, 3}));
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTransform(tree).scale, {2, 3, 4}));

  // Called on the root only, yet the walk below finds the mode on every object in the tree.
  PimSceneObject_setBlendMode(tree, PimBlendMode_Screen);
  std::vector<std::string> order;
  PimSceneObject_apply(tree, [&](PimSceneObject o, float *world) {
    order.emplace_back(PimSceneObject_getName(o));
    EXPECT_EQ(PimSceneObject_getBlendMode(o), PimBlendMode_Screen);
    // The descendants have identity transforms, so each inherits the root's x of 2. The root's
    // scale doesn't alter the position of something at its origin.
    EXPECT_NEAR(world[12], 2, 1e-5);
  });
  // Unlike visit, apply finishes one branch before it starts the next.
  EXPECT_EQ(order, (std::vector<std::string>{"G", "A", "A1", "A2", "B", "B1"}));

  Held moved(empty("m", translated(1, 0, 0)));
  // The given transform is combined with the present one and doesn't replace it, so both offsets
  // remain.
  PimSceneObject_transform(moved, translated(0, 5, 0));
  EXPECT_TRUE(PimPoint3d_areEqual(PimSceneObject_getTranslation(moved), {1, 5, 0}));
}

// --- JSON ---

TEST_F(PimSceneObjectTest, EveryVirtualKindSurvivesItsJsonForm) {
  Held perspective(PimSceneObject_makePerspectiveCamera(PimText_make("p"), translated(1, 2, 3), 45, 0.5f, 50));
  Held stereo(PimSceneObject_makeStereoCamera(PimText_make("s"), translated(0, 0, 2), 60, 0.1, 20, 2, 0.07));
  Held orthographic(PimSceneObject_makeOrthographicCamera(PimText_make("o"), translated(0, 1, 0), 3, -1, 1));
  Held fisheye(PimSceneObject_makeFisheyeCamera(PimText_make("f"), translated(0, 0, 0), 170, 0.4, 0.6));
  Held ambient(PimSceneObject_makeAmbientLight({0.5f, 0.5f, 1, 1}, 0.25f));
  Held point(PimSceneObject_makePointLight({1, 0, 0, 1}, 0.75f, {1, 1, 0}, 6, 0.5f));
  Held spot(PimSceneObject_makeSpotlight({0, 1, 0, 1}, 1.5f, translated(0, 3, 0), 0.3f, 8, 0.2f));
  PimFont font = PimFont_makeDefault();
  // The name is a new text without an owner. It stays alive through the text object that is given
  // this font, which also lets the comparison further down use it.
  font.fontName = PimText_make("Mono");
  font.pointSize = 12;
  Held text(PimSceneObject_makeText(PimText_make("hello"), font, true, INFINITY));
  PimSceneObject_setTransform(text, translated(0.5f, 0.25f, 0));
  PimSceneObject_setId(text, 77);

  // Naming the element type turns the Held wrappers into plain pointers, which the list then
  // carries without owning them.
  for (PimSceneObject object :
       std::initializer_list<PimSceneObject>{perspective, stereo, orthographic, fisheye, ambient, point, spot, text}) {
    // The checks are the same for each kind, so a failure needs the kind's name to be traced.
    SCOPED_TRACE(PimSceneObject_cStringForType(PimSceneObject_getType(object)));
    const std::string written = taken(PimSceneObject_getString(object));
    Held back(PimSceneObject_makeFromString(written.c_str()));
    ASSERT_NE(back, nullptr);
    // Writing the object again and comparing the two texts covers every key that is written,
    // without a getter for each.
    EXPECT_EQ(taken(PimSceneObject_getString(back)), written);
    EXPECT_EQ(PimSceneObject_getType(back), PimSceneObject_getType(object));
    EXPECT_STREQ(PimSceneObject_getName(back), PimSceneObject_getName(object));
    EXPECT_EQ(PimSceneObject_getId(back), PimSceneObject_getId(object));
  }
  Held textBack(roundTrip(text));
  EXPECT_STREQ(PimSceneObject_getText(textBack), "hello");
  EXPECT_TRUE(PimFont_areEqual(PimSceneObject_getTextFont(textBack), font));
  EXPECT_TRUE(std::isinf(PimSceneObject_getTextWrapWidth(textBack)));
  EXPECT_TRUE(PimSceneObject_shouldTextScaleWithScene(textBack));
  // JSON has no number for infinity, so a width without wrapping is written as the text "inf" and
  // read back from it.
  EXPECT_NE(taken(PimSceneObject_getString(text)).find("\"textWrapWidth\":\"inf\""), std::string::npos);
  Held stereoBack(roundTrip(stereo));
  EXPECT_FLOAT_EQ(PimSceneObject_getCameraIntraocularDistance(stereoBack), 0.07f);
  Held spotBack(roundTrip(spot));
  EXPECT_FLOAT_EQ(PimSceneObject_getLightCone(spotBack), 0.3f);
  EXPECT_FLOAT_EQ(PimSceneObject_getLightSharpness(spotBack), 0.2f);
}

TEST_F(PimSceneObjectTest, JsonKeysFollowTheKind) {
  Held ambient(PimSceneObject_makeAmbientLight({1, 1, 1, 1}, 1));
  // Compares the whole text, which fixes the order of the keys and also shows what an ambient
  // light leaves out: it has no position, so there is no transform.
  EXPECT_EQ(taken(PimSceneObject_getString(ambient)),
            "{\"id\":0,\"type\":\"light-ambient\",\"lightColor\":{\"r\":1.0,\"g\":1.0,\"b\":1.0,\"a\":1.0},"
            "\"lightBrightness\":1.0,\"name\":\"Ambient Light\"}");

  Held fisheye(PimSceneObject_makeFisheyeCamera(nullptr, PimTransform_makeIdentity(), 180, 1, 1));
  const std::string written = taken(PimSceneObject_getString(fisheye));
  EXPECT_EQ(written.find("cameraDistance"), std::string::npos);
  // The distance can be set on a fisheye camera but isn't written, so after reading it is back at
  // 0.
  PimSceneObject_setCameraDistanceMin(fisheye, 5);
  Held back(roundTrip(fisheye));
  EXPECT_EQ(PimSceneObject_getCameraDistanceMin(back), 0);
  EXPECT_EQ(PimSceneObject_getCameraDistanceMax(back), 1000);
  // Distances given in the JSON are ignored for this kind too, while its field of view is read as
  // usual.
  Held forced(PimSceneObject_makeFromString(
      "{\"type\":\"camera-fisheye\",\"cameraDistanceMin\":3,\"cameraDistanceMax\":4,\"cameraFieldOfView\":100}"));
  EXPECT_EQ(PimSceneObject_getCameraDistanceMin(forced), 0);
  EXPECT_EQ(PimSceneObject_getCameraDistanceMax(forced), 1000);
  EXPECT_EQ(PimSceneObject_getCameraFieldOfView(forced), 100);

  Held orthographic(PimSceneObject_makeOrthographicCamera(nullptr, PimTransform_makeIdentity(), 2, 0, 1));
  // An orthographic camera is described by its width, so the angle has no key.
  EXPECT_EQ(jsonText(PimSceneObject_getJson(orthographic)).find("cameraFieldOfView"), std::string::npos);
}

TEST_F(PimSceneObjectTest, ANamedGroupKeepsItsNameAndChildrenInOrder) {
  Held tree(sampleTree());
  // One bit above the low 32 and a few below, so that losing either half changes the number.
  PimSceneObject_setId(tree, (1ull << 32) + 5);
  Held back(roundTrip(tree));
  EXPECT_EQ(PimSceneObject_getId(back), (1ull << 32) + 5);
  EXPECT_STREQ(PimSceneObject_getName(back), "G");
  EXPECT_EQ(namesOf(PimSceneObject_getChildObjects(back)), (std::vector<std::string>{"A", "B"}));
  // Empty objects read as no object: A keeps two places, both empty.
  PimList_PimSceneObject a = PimSceneObject_getChildObjects(PimListGetValue_PimSceneObject(PimSceneObject_getChildObjects(back), 1));
  // A child that reads as nothing keeps its place, so later children don't move up. Code going
  // through a list that was read must expect null items.
  ASSERT_EQ(PimListGetCount_PimSceneObject(a), 2u);
  EXPECT_EQ(PimListGetValue_PimSceneObject(a, 1), nullptr);
  EXPECT_EQ(PimListGetValue_PimSceneObject(a, 2), nullptr);

  Held top(PimSceneObject_makeFromString("{\"id\":-1,\"type\":\"group\"}"));
  // Ids are written as signed 64-bit numbers, so -1 and the largest unsigned id have the same
  // bits, and writing gives -1 again.
  EXPECT_EQ(PimSceneObject_getId(top), UINT64_MAX);  // the full 64 bits
  // A group without the childObjects key has no list at all, which is different from having an
  // empty one.
  EXPECT_EQ(PimSceneObject_getChildObjects(top), nullptr);
  EXPECT_EQ(taken(PimSceneObject_getString(top)), "{\"id\":-1,\"type\":\"group\",\"transform\":\"identity\"}");
}

TEST_F(PimSceneObjectTest, APointLightReadBackHasOnlyItsPosition) {
  Held light(PimSceneObject_makeFromString(
      "{\"type\":\"light-point\",\"lightBrightness\":2,\"lightRange\":3,\"lightSharpness\":7,"
      "\"transform\":{\"translation\":[1,2,3],\"eulerRotation\":[1,1,1],\"scale\":[5,5,5]}}"));
  ASSERT_NE(light, nullptr);
  PimTransform t = PimSceneObject_getTransform(light);
  EXPECT_TRUE(PimPoint3d_areEqual(t.translation, {1, 2, 3})) << taken(PimTransform_getString(t));
  // Rotation and scale mean nothing for a point light, so the values in the JSON are dropped and
  // the defaults stay.
  EXPECT_TRUE(PimPoint3d_areEqual(t.eulerRotation, {0, 0, 0}));
  EXPECT_TRUE(PimPoint3d_areEqual(t.scale, {1, 1, 1}));
  // The limit of 0 to 1 applies to values that are read as well: 7 becomes 1.
  EXPECT_EQ(PimSceneObject_getLightSharpness(light), 1);
  EXPECT_STREQ(PimSceneObject_getName(light), "Point Light");

  Held renamed(PimSceneObject_makeFromString("{\"type\":\"light-ambient\",\"name\":\"Fill\"}"));
  // A name in the JSON replaces the one the kind would get by default.
  EXPECT_STREQ(PimSceneObject_getName(renamed), "Fill");
  // A missing colour reads as opaque black, not as the fully transparent colour a null object
  // gives.
  EXPECT_TRUE(PimColor_areEqual(PimSceneObject_getLightColor(renamed), PimColor{0, 0, 0, 1}));
}

TEST_F(PimSceneObjectTest, UnknownOrEmptyKindsReadAsNoObjectAndLeakNothing) {
  // The first text has a name, a text and a child that are parsed and then not needed. Returning
  // null is only half of the check: the heap count at the end shows that these parts were freed.
  for (const char *text :
       {"{\"type\":\"empty\",\"name\":\"n\",\"text\":\"t\",\"childObjects\":[{\"type\":\"group\"}]}",
        "{\"name\":\"n\"}", "{\"type\":\"teapot\"}", "{\"type\":3}", "null", "[1,2]", "not json", ""}) {
    EXPECT_EQ(PimSceneObject_makeFromString(text), nullptr) << text;
  }
  EXPECT_EQ(PimSceneObject_makeFromJson(nullptr), nullptr);
  // Keys another kind would use are read and let go.
  Held camera(PimSceneObject_makeFromString(
      "{\"type\":\"camera-perspective\",\"text\":\"t\",\"textFont\":{\"fontName\":\"x\"},"
      "\"childObjects\":[{\"type\":\"group\"}],\"mesh\":{\"pointer\":12345},\"shader\":{\"pointer\":1}}"));
  // The number given as a pointer matches no live mesh. It must be checked before use, since
  // following it would read memory that isn't a mesh.
  EXPECT_EQ(PimSceneObject_getMesh(camera), nullptr);
  EXPECT_EQ(PimSceneObject_getText(camera), nullptr);
}

TEST_F(PimSceneObjectTest, ForeignPointersAreNotTakenForMeshes) {
  // A live value of another kind, and an address that isn't a value at all.
  PimText notAMesh = PimText_make("x");
  // Keeps the value alive, so its address is a real heap value and only its kind is wrong.
  PimText_retain(notAMesh);
  for (const std::string &pointer :
       {std::to_string(reinterpret_cast<intptr_t>(notAMesh)), std::string("4096"), std::string("-8")}) {
    const std::string text = "{\"type\":\"text\",\"text\":\"a\",\"mesh\":{\"pointer\":" + pointer + "}}";
    Held object(PimSceneObject_makeFromString(text.c_str()));
    // Only the mesh is refused. The text object itself is still read.
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(PimSceneObject_getMesh(object), nullptr) << pointer;
  }
  PimText_release(notAMesh);
}

// --- summaries ---

TEST_F(PimSceneObjectTest, SummariesByKind) {
  Held camera(PimSceneObject_makePerspectiveCamera(
      PimText_make("main"), PimTransform_makeEuler({1, 2, 3}, {0, float(M_PI / 2), 0}, {1, 1, 1}), 60, 0.5f, 20));
  // The rotation is kept as pi / 2 radians about y and shown as -90. The zeros are negated too,
  // which is why they print as -0.
  EXPECT_EQ(taken(PimSceneObject_getSummary(camera)),
            "<div>Camera-perspective named \"main\"</div><div>At (1, 2, 3)</div><div>Rotated (-0, -90, -0)</div>"  // degrees, negated
            "<div>60° field of view</div><div>Shows objects between depth 0.5 and 20</div>");
  Held orthographic(PimSceneObject_makeOrthographicCamera(
      nullptr, PimTransform_makeFromTarget({0, 0, 1}, {0, 0, 0}, {0, 1, 0}), 4, 0, 10));
  // A camera made from a target shows the target in place of a rotation, and a missing name shows
  // as an empty pair of quotes.
  EXPECT_EQ(taken(PimSceneObject_getSummary(orthographic)),
            "<div>Camera-orthographic named \"\"</div><div>At (0, 0, 1)</div><div>Target (0, 0, 0)</div>"
            "<div>4 unit width</div><div>Shows objects between depth 0 and 10</div>");

  Held point(PimSceneObject_makePointLight({1, 1, 1, 1}, 0.5f, {1, 0, 0}, 5, 0.25f));
  const std::string pointSummary = taken(PimSceneObject_getSummary(point));
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix. The wording of the colour isn't checked and lies between the two parts.
  EXPECT_EQ(pointSummary.rfind("<div>Light-point</div><div>Color ", 0), 0u) << pointSummary;
  EXPECT_NE(pointSummary.find("</div><div>Brightness 0.5</div><div>Position (1, 0, 0)</div>"
                              "<div>Range 5 units (0.25 sharpness)</div>"),
            std::string::npos)
      << pointSummary;
  Held spot(PimSceneObject_makeSpotlight({1, 1, 1, 1}, 1, PimTransform_makeIdentity(), float(M_PI / 4), 2, 0));
  const std::string spotSummary = taken(PimSceneObject_getSummary(spot));
  // Without a rotation a spotlight points along x. The cone is kept in radians and shown in
  // degrees, pi / 4 as 45.
  EXPECT_NE(spotSummary.find("<div>Direction (1, 0, -0)</div><div>Cone 45°</div>"), std::string::npos) << spotSummary;

  Held text(PimSceneObject_makeText(nullptr, PimFont_makeDefault(), false, 1));
  PimSceneObject_setId(text, 12);
  const std::string textSummary = taken(PimSceneObject_getSummary(text));
  EXPECT_EQ(textSummary.rfind("<div>\"\"</div><div>", 0), 0u) << textSummary;  // no text shows as empty
  EXPECT_NE(textSummary.find("at (0,0)</div><div>ID 12</div>"), std::string::npos) << textSummary;
}

TEST_F(PimSceneObjectTest, AQuaternionCameraShowsItsRotationAsAngles) {
  float matrix[16];
  // Going through a matrix gives a transform that holds a quaternion instead of Euler angles, so
  // the summary has to convert it before it can show a quarter turn about z.
  PimTransform_getMatrix(PimTransform_makeEuler({0, 0, 0}, {0, 0, float(M_PI / 2)}, {1, 1, 1}), matrix);
  Held camera(PimSceneObject_makePerspectiveCamera(nullptr, PimTransform_makeFromMatrix4x4(matrix), 90, 1, 2));
  const std::string summary = taken(PimSceneObject_getSummary(camera));
  EXPECT_NE(summary.find("<div>Rotated (-0, -0, -90)</div>"), std::string::npos) << summary;
}

TEST_F(PimSceneObjectTest, GroupSummariesCountChildrenAndDescendants) {
  Held nested(group("outer", {group("inner", {empty("leaf")})}));
  // One child is written in the singular. The inner group and its leaf make two descendants, while
  // the root isn't counted.
  EXPECT_EQ(taken(PimSceneObject_getSummary(nested)),
            "<div>Object named \"outer\"</div><div>0 vertices, 0 elements</div><div>" +
                taken(PimTransform_getSummary(PimTransform_makeIdentity())) +
                "</div><div>ID 0</div><div>1 child object</div><div>2 descendants</div>"
                "<div>Total, including descendants:</div><div>0 vertices, 0 elements</div>");
  Held bare(PimSceneObject_makeGroup(PimListCreate_PimSceneObject(), PimTransform_makeIdentity()));
  const std::string summary = taken(PimSceneObject_getSummary(bare));
  EXPECT_NE(summary.find("<div>0 child objects</div>"), std::string::npos) << summary;
  // Without children the lines about descendants are left out, and a group without a name gets no
  // "named" part.
  EXPECT_EQ(summary.find("descendant"), std::string::npos);
  EXPECT_EQ(summary.find("named"), std::string::npos);
}

// --- layers and lists ---

TEST_F(PimSceneObjectTest, LayersAreSceneObjects) {
  // A group is assigned without a cast, and the scene object functions are used on the layer
  // below, so both names stand for one type.
  PimLayer layer = group("layer", {});
  // Retained by hand here, so each of these calls needs its own release at the end.
  PimLayer_retain(layer);
  PimLayer_setId(layer, 42);
  EXPECT_EQ(PimLayer_getId(layer), 42u);
  EXPECT_EQ(PimLayer_getId(nullptr), 0u);
  EXPECT_TRUE(PimLayer_isPopulated(layer));
  EXPECT_EQ(taken(PimLayer_getString(layer)), taken(PimSceneObject_getString(layer)));
  EXPECT_EQ(taken(PimLayer_getSummary(layer)), taken(PimSceneObject_getSummary(layer)));
  PimLayer back = PimLayer_makeFromString(taken(PimLayer_getString(layer)).c_str());
  PimLayer_retain(back);
  EXPECT_EQ(PimLayer_getId(back), 42u);
  EXPECT_STREQ(PimSceneObject_getName(back), "layer");

  // Both list types hold their items.
  PimList_PimLayer layers = PimListCreate_PimLayer();
  PimList_PimLayer_retain(layers);
  PimListAppendValue_PimLayer(layers, layer);
  PimList_PimSceneObject objects = PimListCreate_PimSceneObject();
  PimList_PimSceneObject_retain(objects);
  PimListAppendValue_PimSceneObject(objects, layer);
  // One reference belongs to the test and one to each list. Releasing the lists brings the count
  // back to 1.
  EXPECT_EQ(PimHeap_getReferenceCount(layer), 3);
  std::string expected = "[";
  expected += taken(PimLayer_getString(layer));
  expected += "]";
  EXPECT_EQ(taken(PimList_PimLayer_getString(layers)), expected);
  PimList_PimLayer_release(layers);
  PimList_PimSceneObject_release(objects);
  EXPECT_EQ(PimHeap_getReferenceCount(layer), 1);
  PimLayer_release(back);
  PimLayer_release(layer);
}

TEST(PimBlendModeTest, NamesAndSummaries) {
  // Reading accepts "darker-component" and "lighter-component" without the final s. A display name
  // with capitals and a space isn't recognised, and like numbers and null it falls back to normal.
  const struct {
    const char *json;
    PimBlendMode mode;
  } cases[] = {{"\"normal\"", PimBlendMode_Normal},           {"\"darker-components\"", PimBlendMode_DarkerComponents},
               {"\"darker-component\"", PimBlendMode_DarkerComponents},
               {"\"lighter-component\"", PimBlendMode_LighterComponents},
               {"\"Lighter Color\"", PimBlendMode_Normal},    {"\"power\"", PimBlendMode_Power},
               {"7", PimBlendMode_Normal},                     {"null", PimBlendMode_Normal}};
  for (const auto &c : cases) EXPECT_EQ(PimBlendMode_makeFromString(c.json), c.mode) << c.json;
  EXPECT_EQ(taken(PimBlendMode_getString(PimBlendMode_LinearDodge)), "\"linear-dodge\"");
  // A number outside the known modes gives an empty JSON string here, and an empty summary below,
  // so the lookup must check its range first.
  EXPECT_EQ(taken(PimBlendMode_getString(PimBlendMode(27))), "\"\"");
  EXPECT_EQ(taken(PimBlendMode_getSummary(PimBlendMode_Screen)), "Screen — 1-(1-b)•(1-f)");
  EXPECT_EQ(taken(PimBlendMode_getSummary(PimBlendMode(40))), "");
  auto all = pim::typetest::HeldList<PimList_PimBlendMode>(PimBlendMode_getAllowedValues());
  ASSERT_EQ(PimListGetCount_PimBlendMode(all), 27u);
  // Positions start at 1, so with 27 modes the last one is at 27.
  EXPECT_EQ(PimListGetValue_PimBlendMode(all, 27), PimBlendMode_Power);
}

}  // namespace
