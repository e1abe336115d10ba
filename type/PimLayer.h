#pragma once
// "A 2D Layer": a scene object in the plane z = 0 of layer space. A layer has no fields of its
// own; its name, id, transform, mesh, shader and children are the scene object's.
//
//   PimLayer layer = PimLayer_makeFromString(text); PimLayer_retain(layer);
//   PimLayer_setId(layer, nodeId); ...; PimLayer_release(layer);

#include <json-c/json.h>

#include <cstdint>

#include "type/PimSceneObject.h"

typedef PimSceneObject PimLayer;
typedef struct PimList_PimLayer_struct *PimList_PimLayer;

void PimLayer_retain(PimLayer layer);
void PimLayer_release(PimLayer layer);

PimLayer PimLayer_makeFromJson(json_object *js);
json_object *PimLayer_getJson(PimLayer layer);
PimLayer PimLayer_makeFromString(const char *text);
char *PimLayer_getString(PimLayer layer);
char *PimLayer_getSummary(PimLayer layer);
bool PimLayer_isPopulated(PimLayer layer);

uint64_t PimLayer_getId(PimLayer layer);  // 0 for no layer
void PimLayer_setId(PimLayer layer, uint64_t id);
