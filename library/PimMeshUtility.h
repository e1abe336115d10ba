#pragma once
// Computes vertex attributes of a mesh in place: smooth normals, spherical texture coordinates
// with a seam, box-projected texture coordinates, and compaction of vertices no element names.
// Each operation reads the mesh's CPU arrays, builds new ones and hands them back with
// PimMesh_setCPUBuffers, which uploads the mesh again.
//
//   PimMesh mesh = PimMesh_copy(PimMesh_makeCube());  // never a shared unit mesh
//   PimMeshUtility_calculateNormals(mesh);

#include "type/PimMesh.h"
#include "type/PimPoint3d.h"

extern const char *PimMeshUtility__moduleDetails;

// Per vertex, the average of the unit normals of the triangles that use it (not renormalised).
// Only for individual triangles; degenerate triangles add nothing, and a vertex that no proper
// triangle uses gets (0, 0, 0).
void PimMeshUtility_calculateNormals(PimMesh mesh);

// Coordinates from each vertex's direction seen from the centre of the bounds, rescaled to 0..1.
// Meshes of individual triangles get a seam first, and lose the vertices it leaves unused.
void PimMeshUtility_calculateSphericalUVs(PimMesh mesh);

// Duplicates the vertices of edges that cross the seam behind the centre (x < 0, z changing
// sign), so that spherical coordinates can wrap there. Needs elements; drops the colours.
void PimMeshUtility_insertSeam(PimMesh mesh);

// Drops the vertices below the highest referenced one that no element names, and renumbers the
// elements. Needs elements; drops the colours.
void PimMeshUtility_removeUnusedVertices(PimMesh mesh);

// Box projection per vertex onto the plane its normal faces most. Needs normals.
void PimMeshUtility_calculateCubicUVs(PimMesh mesh);

// Box projection per triangle, by the average of its corners' normals: for meshes whose
// triangles don't share vertices. Needs normals and elements.
void PimMeshUtility_calculateCubicUVsPerTriangle(PimMesh mesh);

// False, and nothing written, when the mesh has no vertices; else the per-component minimum and
// maximum of all positions (NaN components are passed over).
bool PimMeshUtility_bounds(PimMesh mesh, PimPoint3d *min, PimPoint3d *max);

// 0, 1, 2 for +x, +y, +z; 3, 4, 5 for -x, -y, -z: the component of strictly largest magnitude,
// z on any tie.
int PimMeshUtility_calculateBestPlane(PimPoint3d normal);
