// BSP trees of polygons and the three solid operations on them.

#include "library/PimSceneObjectCsgjs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <new>
#include <utility>

#include "platform/base/PimLog.h"

// Combines two solids by turning their triangles into polygons, sorting these into BSP trees,
// clipping each tree against the other and fanning what remains back into triangles. A node's
// plane has the outside of the solid in front and the inside behind, and each operation is a fixed
// sequence of clips and inversions on clones of its inputs. Tree walks use explicit queues instead
// of recursion, so a deep, lopsided tree can't exhaust the stack. Each build or clip has its own
// work budget; running out of it surfaces as false or null, and finally as a cleared success flag.
const char *csgjs__moduleDetails = "{ \"title\" : \"CSGJS\" }";

namespace {

// Past these a single call stops: a degenerate tree can split n polygons n² times.
constexpr std::size_t maximumPieces = std::size_t(1) << 20;
// 33,554,432 tests of a polygon against a plane; the limit above is 1,048,576 pieces.
constexpr std::size_t maximumSplits = std::size_t(1) << 25;

// Thrown by the budget to leave the nested loops at once. The public build and clip methods catch
// it and report failure through their results, so it doesn't reach their callers.
struct GiveUp {};

// What one call may still spend.
struct Budget {
  // Splits counts every polygon tested against a plane, whether or not it is cut. Pieces counts
  // only what real cuts produce.
  std::size_t pieces = 0, splits = 0;
  void charge(std::size_t newSplits, std::size_t newPieces) {
    splits += newSplits;
    pieces += newPieces;
    if (splits > maximumSplits || pieces > maximumPieces) throw GiveUp{};
  }
};

void logGaveUp() {
  PIM_LOG("Error: The solids are too complex to combine (more than %zu polygon pieces or %zu splits in one step).",
          maximumPieces, maximumSplits);
}

csgjs_vector cross(const csgjs_vector &a, const csgjs_vector &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

csgjs_vertex interpolate(const csgjs_vertex &a, const csgjs_vertex &b, float t) {
  return {lerp(a.pos, b.pos, t), lerp(a.normal, b.normal, t), lerp(a.uv, b.uv, t)};
}

// Splits counting the work; the pieces a spanning polygon turns into are charged.
void split(const csgjs_plane &plane, const csgjs_polygon &polygon, std::vector<csgjs_polygon> &coplanarFront,
           std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
           std::vector<csgjs_polygon> &back, float epsilon, Budget &budget) {
  const std::size_t before = front.size() + back.size();
  plane.splitPolygon(polygon, coplanarFront, coplanarBack, front, back, epsilon);
  const std::size_t added = front.size() + back.size() - before;
  // A polygon cut in two adds 2 pieces. One that moves whole to a side, or whose other part was
  // too small to keep, adds 0. Coplanar ones may bypass front and back altogether, which also
  // gives 0.
  budget.charge(1, added > 1 ? added : 0);
}

using Polygons = std::vector<csgjs_polygon>;

// Works through pairs of a node and the polygons still to be placed below it. A node that already
// has a plane keeps it, so a second call threads new polygons through the existing tree and
// extends it at its leaves. The queued node pointers stay valid because each child is a heap
// object owned by its parent.
void buildInto(csgjs_csgnode &root, Polygons polygons, float epsilon, Budget &budget) {
  if (polygons.empty()) return;
  std::deque<std::pair<csgjs_csgnode *, Polygons>> work;
  work.emplace_back(&root, std::move(polygons));
  while (!work.empty()) {
    csgjs_csgnode *node = work.front().first;
    Polygons list = std::move(work.front().second);
    work.pop_front();
    std::size_t first = 0;
    if (!node->plane.ok()) {
      // The polygon that gives the plane lies in it by definition: rounding must not split it
      // into children again and again.
      node->plane = list[0].plane;
      node->polygons.push_back(std::move(list[0]));
      first = 1;
    }
    Polygons front, back;
    // Polygons in the node's plane stay in the node whichever way they face, hence the same list
    // twice.
    for (std::size_t i = first; i < list.size(); ++i)
      split(node->plane, list[i], node->polygons, node->polygons, front, back, epsilon, budget);
    if (!front.empty()) {
      if (!node->front) node->front = std::make_unique<csgjs_csgnode>();
      work.emplace_back(node->front.get(), std::move(front));
    }
    if (!back.empty()) {
      if (!node->back) node->back = std::make_unique<csgjs_csgnode>();
      work.emplace_back(node->back.get(), std::move(back));
    }
  }
}

// Returns the parts of the polygons that lie outside the solid described by the tree. The tree is
// only read, and the input list is copied.
Polygons clipInto(const csgjs_csgnode &root, const Polygons &polygons, float epsilon, Budget &budget) {
  Polygons result;
  std::deque<std::pair<const csgjs_csgnode *, Polygons>> work;
  work.emplace_back(&root, polygons);
  while (!work.empty()) {
    const csgjs_csgnode *node = work.front().first;
    Polygons list = std::move(work.front().second);
    work.pop_front();
    // A node without a plane divides nothing, so an empty tree returns its whole input.
    if (!node->plane.ok()) {
      for (csgjs_polygon &p : list) result.push_back(std::move(p));
      continue;
    }
    Polygons front, back;
    // Coplanar polygons must take a side here: those facing the same way as the plane go to the
    // front, those facing against it to the back. The operations below rely on this to remove
    // faces that both solids share.
    for (const csgjs_polygon &p : list) split(node->plane, p, front, back, front, back, epsilon, budget);
    if (!front.empty()) {
      if (node->front) work.emplace_back(node->front.get(), std::move(front));
      else
        for (csgjs_polygon &p : front) result.push_back(std::move(p));
    }
    // Behind a plane with no back child is the inside of the solid, so those polygons are dropped.
    // The front case above is the opposite: no front child means outside, and they are kept.
    if (!back.empty() && node->back) work.emplace_back(node->back.get(), std::move(back));
  }
  return result;
}

// Breadth-first, the front child before the back child.
template <class Node, class Visit>
void eachNode(Node &root, Visit visit) {
  // The children are queued after the visit, so a visitor may swap them, as invert does, and every
  // node is still reached once.
  std::deque<Node *> work{&root};
  while (!work.empty()) {
    Node *node = work.front();
    work.pop_front();
    visit(*node);
    if (node->front) work.push_back(node->front.get());
    if (node->back) work.push_back(node->back.get());
  }
}

bool isEmpty(const csgjs_csgnode &tree) { return tree.polygons.empty() && !tree.front && !tree.back; }

}  // namespace

// --- vectors ---

csgjs_vector operator-(const csgjs_vector &a, const csgjs_vector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const csgjs_vector &a, const csgjs_vector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const csgjs_vector &a) { return std::sqrt(dot(a, a)); }
csgjs_vector lerp(const csgjs_vector &a, const csgjs_vector &b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// --- planes and polygons ---

bool csgjs_plane::ok() const { return length(normal) > 0; }

// The plane holds the points where dot(normal, p) equals w. Negating both keeps the same points
// and exchanges the sides: a point at signed distance 3 is then at −3.
void csgjs_plane::flip() {
  normal = {-normal.x, -normal.y, -normal.z};
  w = -w;
}

// Classes each vertex by its signed distance from the plane, then passes the polygon on whole or
// cuts it along the plane. With a tolerance of 0.00001, a vertex at distance 0.000005 counts as
// lying in the plane.
void csgjs_plane::splitPolygon(const csgjs_polygon &polygon, std::vector<csgjs_polygon> &coplanarFront,
                               std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
                               std::vector<csgjs_polygon> &back, float epsilon) const {
  // A negative or NaN tolerance would class one vertex as both sides.
  if (!(epsilon >= 0)) epsilon = 0;
  const std::size_t n = polygon.vertices.size();
  int polygonType = CSGJS_COPLANAR;
  std::vector<int> types(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = dot(normal, polygon.vertices[i].pos) - w;
    const int type = t < -epsilon ? CSGJS_BACK : t > epsilon ? CSGJS_FRONT : CSGJS_COPLANAR;
    // Combining the bits gives the class of the whole polygon: front and back together make
    // spanning, while coplanar vertices change nothing.
    polygonType |= type;
    types[i] = type;
  }
  switch (polygonType) {
    case CSGJS_COPLANAR:
      (dot(normal, polygon.plane.normal) > 0 ? coplanarFront : coplanarBack).push_back(polygon);
      return;
    case CSGJS_FRONT:
      front.push_back(polygon);
      return;
    case CSGJS_BACK:
      back.push_back(polygon);
      return;
    default:
      break;
  }
  std::vector<csgjs_vertex> f, b;
  // Walks the edges in order, so both parts keep the winding. Vertices in the plane go to both
  // parts. A triangle with distances 1, −1, −1 is cut halfway along two edges: the front gets its
  // corner and the two cuts, 3 vertices, and the back gets 4.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const csgjs_vertex &vi = polygon.vertices[i], &vj = polygon.vertices[j];
    if (types[i] != CSGJS_BACK) f.push_back(vi);
    if (types[i] != CSGJS_FRONT) b.push_back(vi);
    if ((types[i] | types[j]) == CSGJS_SPANNING) {
      const float along = dot(normal, vj.pos - vi.pos);
      float t = along != 0 ? (w - dot(normal, vi.pos)) / along : 0.5f;
      // Rounding can push the cut just past the edge's ends.
      t = std::isnan(t) ? 0.5f : std::clamp(t, 0.0f, 1.0f);
      const csgjs_vertex v = interpolate(vi, vj, t);
      f.push_back(v);
      b.push_back(v);
    }
  }
  auto emit = [&](std::vector<csgjs_vertex> &vertices, std::vector<csgjs_polygon> &into) {
    // A part with fewer than three corners has no area and is dropped.
    if (vertices.size() < 3) return;
    csgjs_polygon piece(std::move(vertices));
    // A sliver whose first three corners fall on a line still lies in the parent's plane.
    if (!piece.plane.ok()) piece.plane = polygon.plane;
    into.push_back(std::move(piece));
  };
  emit(f, front);
  emit(b, back);
}

// The plane follows from the first three corners, counter-clockwise as seen from the front.
// Corners (0,0,2), (1,0,2), (0,1,2) give the normal (0,0,1) and w = 2. On an early return the
// plane keeps its default, which callers detect with ok().
csgjs_polygon::csgjs_polygon(std::vector<csgjs_vertex> list) : vertices(std::move(list)) {
  if (vertices.size() < 3) return;
  const csgjs_vector &a = vertices[0].pos, &b = vertices[1].pos, &c = vertices[2].pos;
  const csgjs_vector n = cross(b - a, c - a);
  const float len = length(n);
  // No area, or corners that aren't finite: no plane rather than a division by zero.
  if (!(len > 0) || !std::isfinite(len)) return;
  const csgjs_vector unit{n.x / len, n.y / len, n.z / len};
  const float distance = dot(unit, a);
  if (!std::isfinite(distance)) return;
  plane.normal = unit;
  plane.w = distance;
}

void csgjs_polygon::flip() {
  // The order has to turn along with the plane: cutting recomputes a piece's plane from its
  // corners, and with the old order the piece would face the wrong way.
  std::reverse(vertices.begin(), vertices.end());
  for (csgjs_vertex &v : vertices) v.normal = {-v.normal.x, -v.normal.y, -v.normal.z};
  plane.flip();
}

// --- nodes ---

csgjs_csgnode::~csgjs_csgnode() {
  // Detach every descendant first so that no destructor recurses.
  std::vector<std::unique_ptr<csgjs_csgnode>> nodes;
  if (front) nodes.push_back(std::move(front));
  if (back) nodes.push_back(std::move(back));
  // The list grows while it is walked, so the loop uses an index and reads the size anew each
  // time. At the end every node in it is childless.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->front) {
      std::unique_ptr<csgjs_csgnode> child = std::move(nodes[i]->front);
      nodes.push_back(std::move(child));
    }
    if (nodes[i]->back) {
      std::unique_ptr<csgjs_csgnode> child = std::move(nodes[i]->back);
      nodes.push_back(std::move(child));
    }
  }
}

// Null means the budget ran out, and the partly built tree is freed. An empty list gives a valid
// node without a plane.
std::unique_ptr<csgjs_csgnode> csgjs_csgnode::make(std::vector<csgjs_polygon> polygons, float epsilon) {
  auto node = std::make_unique<csgjs_csgnode>();
  if (!node->build(std::move(polygons), epsilon)) return nullptr;
  return node;
}

// Adds to whatever the tree already holds. After false the tree contains only some of the polygons
// and should be discarded. Running out of memory is not caught here and passes to the caller.
bool csgjs_csgnode::build(std::vector<csgjs_polygon> list, float epsilon) {
  Budget budget;
  try {
    buildInto(*this, std::move(list), epsilon, budget);
    return true;
  } catch (const GiveUp &) {
    logGaveUp();
    return false;
  }
}

std::vector<csgjs_polygon> csgjs_csgnode::clipPolygons(const std::vector<csgjs_polygon> &list, float epsilon,
                                                       bool *ok) const {
  Budget budget;
  // An empty result is legitimate when everything lies inside the solid, so only this flag tells
  // it from giving up.
  if (ok) *ok = true;
  try {
    return clipInto(*this, list, epsilon, budget);
  } catch (const GiveUp &) {
    logGaveUp();
    if (ok) *ok = false;
    return {};
  }
}

// Replaces the polygons of each node but leaves planes and children alone. A clipped tree
// therefore still divides space as before and can serve to clip the other one. One budget covers
// all nodes; after false some nodes are clipped and others not.
bool csgjs_csgnode::clipTo(const csgjs_csgnode &other, float epsilon) {
  Budget budget;
  try {
    eachNode(*this, [&](csgjs_csgnode &node) { node.polygons = clipInto(other, node.polygons, epsilon, budget); });
    return true;
  } catch (const GiveUp &) {
    logGaveUp();
    return false;
  }
}

// Turns the solid inside out: what was outside becomes inside. The children change places because
// the flipped plane exchanges its front and back. Inverting twice restores the tree.
void csgjs_csgnode::invert() {
  eachNode(*this, [](csgjs_csgnode &node) {
    for (csgjs_polygon &p : node.polygons) p.flip();
    node.plane.flip();
    std::swap(node.front, node.back);
  });
}

std::vector<csgjs_polygon> csgjs_csgnode::allPolygons() const {
  Polygons result;
  eachNode(*this, [&](const csgjs_csgnode &node) {
    result.insert(result.end(), node.polygons.begin(), node.polygons.end());
  });
  return result;
}

// Copies level by level, pairing each source node with its copy. The operations clip and invert
// their trees, so they work on clones and leave the inputs unchanged.
std::unique_ptr<csgjs_csgnode> csgjs_csgnode::clone() const {
  auto root = std::make_unique<csgjs_csgnode>();
  std::deque<std::pair<const csgjs_csgnode *, csgjs_csgnode *>> work{{this, root.get()}};
  while (!work.empty()) {
    auto [from, to] = work.front();
    work.pop_front();
    to->polygons = from->polygons;
    to->plane = from->plane;
    if (from->front) {
      to->front = std::make_unique<csgjs_csgnode>();
      work.emplace_back(from->front.get(), to->front.get());
    }
    if (from->back) {
      to->back = std::make_unique<csgjs_csgnode>();
      work.emplace_back(from->back.get(), to->back.get());
    }
  }
  return root;
}

// --- tree operations ---

std::unique_ptr<csgjs_csgnode> csg_union(const csgjs_csgnode &a, const csgjs_csgnode &b, float epsilon) {
  auto A = a.clone(), B = b.clone();
  // Each solid loses the faces that lie inside the other. Faces shared by both and facing the same
  // way survive in both trees at this point.
  if (!A->clipTo(*B, epsilon) || !B->clipTo(*A, epsilon)) return nullptr;
  // Inverted, B's copies of the shared faces oppose A's planes, go to the back and are dropped, so
  // each shared face remains once, in A. The second inversion restores B's facing.
  B->invert();
  if (!B->clipTo(*A, epsilon)) return nullptr;
  B->invert();
  if (!A->build(B->allPolygons(), epsilon)) return nullptr;
  // A still carries planes whose polygons were clipped away; a fresh tree has planes only from
  // polygons that remain.
  return csgjs_csgnode::make(A->allPolygons(), epsilon);
}

std::unique_ptr<csgjs_csgnode> csg_intersect(const csgjs_csgnode &a, const csgjs_csgnode &b, float epsilon) {
  // An inverted empty tree still clips nothing, so the steps below would hand back the other
  // solid: nothing meets an empty solid.
  if (isEmpty(a) || isEmpty(b)) return std::make_unique<csgjs_csgnode>();
  // Computes the complement of the union of both complements. Clipping against an inverted tree
  // keeps what lies inside the original solid, and the last inversion turns the faces outward
  // again. Boxes spanning x from 0 to 2 and from 1 to 3 leave 1 to 2.
  auto A = a.clone(), B = b.clone();
  A->invert();
  if (!B->clipTo(*A, epsilon)) return nullptr;
  B->invert();
  if (!A->clipTo(*B, epsilon) || !B->clipTo(*A, epsilon)) return nullptr;
  if (!A->build(B->allPolygons(), epsilon)) return nullptr;
  A->invert();
  return csgjs_csgnode::make(A->allPolygons(), epsilon);
}

std::unique_ptr<csgjs_csgnode> csg_subtract(const csgjs_csgnode &a, const csgjs_csgnode &b, float epsilon) {
  // Likewise: the steps below would turn an empty first solid into the second one inside out.
  if (isEmpty(a)) return std::make_unique<csgjs_csgnode>();
  // Computes the complement of (complement of a, united with b). B keeps only its faces inside a,
  // and the last inversion makes them face into the cavity. A box over x from 0 to 2 minus one
  // from 1 to 3 leaves 0 to 1: the cut at x = 1 is b's face, turned from −x to +x.
  auto A = a.clone(), B = b.clone();
  A->invert();
  if (!A->clipTo(*B, epsilon) || !B->clipTo(*A, epsilon)) return nullptr;
  B->invert();
  if (!B->clipTo(*A, epsilon)) return nullptr;
  B->invert();
  if (!A->build(B->allPolygons(), epsilon)) return nullptr;
  A->invert();
  return csgjs_csgnode::make(A->allPolygons(), epsilon);
}

// --- models ---

std::vector<csgjs_polygon> csgjs_modelToPolygons(const csgjs_model &model) {
  Polygons polygons;
  const std::size_t vertexCount = model.vertices.size();
  bool outOfRange = false;
  for (std::size_t i = 0; i + 2 < model.indices.size(); i += 3) {
    const int32_t *triple = &model.indices[i];
    if (std::any_of(triple, triple + 3, [&](int32_t k) { return k < 0 || std::size_t(k) >= vertexCount; })) {
      outOfRange = true;
      continue;
    }
    csgjs_polygon p({model.vertices[triple[0]], model.vertices[triple[1]], model.vertices[triple[2]]});
    // Triangles without area are dropped without a message. This gives every polygon entering a
    // tree a usable plane, which buildInto needs from the first polygon of a list.
    if (p.plane.ok()) polygons.push_back(std::move(p));
  }
  if (outOfRange) PIM_LOG("Error: Triangles whose indices name vertices the model doesn't have were left out.");
  return polygons;
}

// Runs one operation from model to model. The flag is false from the start and set only at the
// very end, so every early return reports failure. An empty model with the flag true is a proper
// result, such as the intersection of two solids that don't touch.
csgjs_model csgjs_operation(const csgjs_model &a, const csgjs_model &b, csgjs_nodeOperation operation, float epsilon,
                            bool *succeeded) {
  if (succeeded) *succeeded = false;
  csgjs_model model;
  try {
    std::vector<csgjs_polygon> polygons;
    {
      auto A = csgjs_csgnode::make(csgjs_modelToPolygons(a), epsilon);
      auto B = csgjs_csgnode::make(csgjs_modelToPolygons(b), epsilon);
      if (!A || !B) return {};
      auto result = operation(*A, *B, epsilon);
      if (!result) return {};
      // The polygons are copied out so that all three trees are freed before the output arrays are
      // reserved.
      polygons = result->allPolygons();
    }
    // A polygon of n corners becomes n − 2 triangles with 3 vertices each, so a quad needs 6.
    // Vertices aren't shared between triangles, so the same number also sizes the indices, and the
    // limit keeps each index within int32_t.
    std::size_t vertexCount = 0;
    for (const csgjs_polygon &p : polygons)
      if (p.vertices.size() >= 3) vertexCount += 3 * (p.vertices.size() - 2);
    if (vertexCount > std::size_t(INT32_MAX)) {
      PIM_LOG("Error: The combined solid has too many vertices (%zu) for one mesh.", vertexCount);
      return {};
    }
    model.vertices.reserve(vertexCount);
    model.indices.reserve(vertexCount);
    for (const csgjs_polygon &p : polygons)
      for (std::size_t i = 2; i < p.vertices.size(); ++i) {
        // Fans out from corner 0: a quad gives (0, 1, 2) and (0, 2, 3). This is valid because the
        // polygons start as triangles and cutting a convex polygon by a plane leaves convex parts.
        const auto k = int32_t(model.vertices.size());
        model.vertices.push_back(p.vertices[0]);
        model.vertices.push_back(p.vertices[i - 1]);
        model.vertices.push_back(p.vertices[i]);
        model.indices.insert(model.indices.end(), {k, k + 1, k + 2});
      }
  } catch (const std::bad_alloc &) {
    PIM_LOG("Error: Out of memory while combining solids.");
    // Returns a new empty model, not the partly filled one.
    return {};
  }
  if (succeeded) *succeeded = true;
  return model;
}

csgjs_model csgjs_union(const csgjs_model &a, const csgjs_model &b, float epsilon, bool *succeeded) {
  return csgjs_operation(a, b, csg_union, epsilon, succeeded);
}

csgjs_model csgjs_intersection(const csgjs_model &a, const csgjs_model &b, float epsilon, bool *succeeded) {
  return csgjs_operation(a, b, csg_intersect, epsilon, succeeded);
}

// The order of the arguments matters here: b is taken away from a.
csgjs_model csgjs_difference(const csgjs_model &a, const csgjs_model &b, float epsilon, bool *succeeded) {
  return csgjs_operation(a, b, csg_subtract, epsilon, succeeded);
}
