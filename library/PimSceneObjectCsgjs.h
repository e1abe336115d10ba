#pragma once
// CSGJS: solids as polygon lists combined with BSP trees. Each solid's polygons are sorted into a
// tree by their planes; each tree clips away the parts of the other that lie inside or outside it.
//
//   csgjs_model both = csgjs_union(modelA, modelB, 0.00001f);
//   bool done; csgjs_model cut = csgjs_difference(modelA, modelB, 0.00001f, &done);
//
// Every tree walk uses a first-in first-out work list, never recursion. Each call gives up, with an
// "Error:" in the log, when its polygons or splits pass fixed limits, so that no input runs away.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern const char *csgjs__moduleDetails;

struct csgjs_vector {
  float x = 0, y = 0, z = 0;
};

csgjs_vector operator-(const csgjs_vector &a, const csgjs_vector &b);
float dot(const csgjs_vector &a, const csgjs_vector &b);
float length(const csgjs_vector &a);
csgjs_vector lerp(const csgjs_vector &a, const csgjs_vector &b, float t);  // a + (b − a) × t

struct csgjs_vertex {
  csgjs_vector pos, normal, uv;  // uv uses x and y
};

struct csgjs_polygon;

enum : int { CSGJS_COPLANAR = 0, CSGJS_FRONT = 1, CSGJS_BACK = 2, CSGJS_SPANNING = 3 };

struct csgjs_plane {
  csgjs_vector normal;
  float w = 0;  // distance from the origin along the normal

  bool ok() const;  // a normal longer than 0 (never for NaN)
  void flip();
  // Sorts the polygon, or its pieces, into the four lists.
  void splitPolygon(const csgjs_polygon &polygon, std::vector<csgjs_polygon> &coplanarFront,
                    std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
                    std::vector<csgjs_polygon> &back, float epsilon) const;
};

struct csgjs_polygon {
  std::vector<csgjs_vertex> vertices;
  csgjs_plane plane;

  csgjs_polygon() = default;
  // The plane through the first three positions; not ok() when they are collinear or not finite.
  explicit csgjs_polygon(std::vector<csgjs_vertex> vertices);
  void flip();
};

struct csgjs_model {
  std::vector<csgjs_vertex> vertices;
  std::vector<int32_t> indices;  // three per triangle
};

// A node of a BSP tree; the root is the tree. Destroying it frees the subtree without recursion.
struct csgjs_csgnode {
  std::vector<csgjs_polygon> polygons;  // in the node's plane
  std::unique_ptr<csgjs_csgnode> front, back;
  csgjs_plane plane;

  csgjs_csgnode() = default;
  ~csgjs_csgnode();
  csgjs_csgnode(const csgjs_csgnode &) = delete;
  csgjs_csgnode &operator=(const csgjs_csgnode &) = delete;

  // A tree built from the polygons; none when the build gave up.
  static std::unique_ptr<csgjs_csgnode> make(std::vector<csgjs_polygon> polygons, float epsilon);

  // Each of these gives false (or none) when it gave up; the tree is then partly done.
  bool build(std::vector<csgjs_polygon> polygons, float epsilon);
  bool clipTo(const csgjs_csgnode &other, float epsilon);
  // The parts of the polygons outside this solid; `ok` is false when it gave up.
  std::vector<csgjs_polygon> clipPolygons(const std::vector<csgjs_polygon> &polygons, float epsilon,
                                          bool *ok = nullptr) const;
  void invert();
  std::vector<csgjs_polygon> allPolygons() const;
  std::unique_ptr<csgjs_csgnode> clone() const;
};

// New trees; the arguments stay unchanged. None when a step gave up.
std::unique_ptr<csgjs_csgnode> csg_union(const csgjs_csgnode &a, const csgjs_csgnode &b, float epsilon);
std::unique_ptr<csgjs_csgnode> csg_intersect(const csgjs_csgnode &a, const csgjs_csgnode &b, float epsilon);
std::unique_ptr<csgjs_csgnode> csg_subtract(const csgjs_csgnode &a, const csgjs_csgnode &b, float epsilon);

using csgjs_nodeOperation = std::unique_ptr<csgjs_csgnode> (*)(const csgjs_csgnode &, const csgjs_csgnode &, float);

// One polygon per index triple. Triples naming vertices the model lacks, and triangles without a
// plane (collinear or non-finite corners, no area), are left out: they bound no volume.
std::vector<csgjs_polygon> csgjs_modelToPolygons(const csgjs_model &model);

// The result triangulated, no vertex shared. An empty model, with `succeeded` false, when it gave up.
csgjs_model csgjs_operation(const csgjs_model &a, const csgjs_model &b, csgjs_nodeOperation operation, float epsilon,
                            bool *succeeded = nullptr);
csgjs_model csgjs_union(const csgjs_model &a, const csgjs_model &b, float epsilon, bool *succeeded = nullptr);
csgjs_model csgjs_intersection(const csgjs_model &a, const csgjs_model &b, float epsilon, bool *succeeded = nullptr);
csgjs_model csgjs_difference(const csgjs_model &a, const csgjs_model &b, float epsilon, bool *succeeded = nullptr);
