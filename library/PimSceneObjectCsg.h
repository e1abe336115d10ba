#pragma once
// Union, intersection and difference of scene objects treated as solids: each tree is flattened
// into one world-space triangle mesh, combined with BSP trees and triangulated into a new mesh
// object with the default shader and the identity transform.
//
//   PimSceneObject both = PimSceneObject_union(objects, 1);   // new, unheld; or none
//   PimSceneObject cut = PimSceneObject_subtract(a, b, 1);
//
// The inputs are only read; other threads must not change them meanwhile. Each call blocks
// until done. Quality 1 (or more) gives a tolerance of 0.00001, quality 0 (or less, or NaN) 1.

#include "library/PimSceneObjectCsgjs.h"
#include "type/PimReal.h"
#include "type/PimSceneObject.h"

extern const char *PimSceneObjectCsg__moduleDetails;

// 10 to the power −5 × quality, quality taken as 0 … 1.
float PimSceneObject_convertQualityToEpsilon(PimReal quality);

// Empty for none, for trees that also hold lines or points, and for trees without triangles.
csgjs_model PimSceneObject_getCsgjsModel(PimSceneObject object);
// A mesh object of individual triangles; an empty model gives a mesh without vertices.
PimSceneObject PimSceneObject_makeFromCsgjsModel(const csgjs_model &model);

// None for an empty list; a one-item list gives that very item, unretained. None, with an
// "Error:" logged, when the solids are too complex to combine.
PimSceneObject PimSceneObject_union(PimList_PimSceneObject objects, PimReal quality);
PimSceneObject PimSceneObject_intersect(PimList_PimSceneObject objects, PimReal quality);
// a minus b.
PimSceneObject PimSceneObject_subtract(PimSceneObject a, PimSceneObject b, PimReal quality);
