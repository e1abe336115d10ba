/*
 * Gives layers their own function names over scene objects. PimLayer is the same type as
 * PimSceneObject, so the calls forward the pointer unchanged, and counting, JSON and ids behave as
 * they do for any scene object. The text forms go through the layer's JSON form.
 */
#include "type/PimLayer.h"

#include "type/PimTypeFamily.h"

void PimLayer_retain(PimLayer layer) { PimSceneObject_retain(layer); }
void PimLayer_release(PimLayer layer) { PimSceneObject_release(layer); }

PimLayer PimLayer_makeFromJson(json_object *js) { return PimSceneObject_makeFromJson(js); }
json_object *PimLayer_getJson(PimLayer layer) { return PimSceneObject_getJson(layer); }
PimLayer PimLayer_makeFromString(const char *text) { return pim::type::fromString(text, PimLayer_makeFromJson); }
char *PimLayer_getString(PimLayer layer) { return pim::type::toString(PimLayer_getJson(layer)); }
char *PimLayer_getSummary(PimLayer layer) { return PimSceneObject_getSummary(layer); }
bool PimLayer_isPopulated(PimLayer layer) { return PimSceneObject_isPopulated(layer); }

uint64_t PimLayer_getId(PimLayer layer) { return PimSceneObject_getId(layer); }
void PimLayer_setId(PimLayer layer, uint64_t id) { PimSceneObject_setId(layer, id); }
