#pragma once
// "A 3D shape represented by a set of vertices with associated normals and other per-vertex
// data": CPU arrays mirrored into one pooled GL array buffer (positions, normals, texture
// coordinates and colours one block after another) and one element buffer. Either side is
// made from the other on demand, safely from many threads.
//
//   PimMesh quad = PimMesh_makeQuad();             // shared, uploaded, never freed
//   PimMesh_getGPUBuffers(quad, &n, &buffer, ...);  // for the renderer's vertex arrays

#include <json-c/json.h>

#include <cstdint>
#include <mutex>

#include "type/PimBox.h"
#include "type/PimPoint2d.h"
#include "type/PimPoint3d.h"

typedef struct PimList_PimPoint2d_struct *PimList_PimPoint2d;
typedef struct PimList_PimPoint3d_struct *PimList_PimPoint3d;
typedef struct PimList_PimColor_struct *PimList_PimColor;

enum PimMesh_ElementAssemblyMethod : int32_t {
  PimMesh_IndividualTriangles = 0,
  PimMesh_TriangleStrip = 1,
  PimMesh_TriangleFan = 2,
  PimMesh_IndividualLines = 3,
  PimMesh_LineStrip = 4,
  PimMesh_Points = 5,
};

struct PimMesh_struct {
  uint32_t vertexCount;
  float *positions;           // 3 per vertex, or none
  float *normals;             // 3 per vertex, or none
  float *textureCoordinates;  // 2 per vertex, or none
  float *colors;              // 4 per vertex, premultiplied, or none
  uint32_t elementCount;      // 0: the vertices in order
  uint32_t *elements;
  PimMesh_ElementAssemblyMethod elementAssemblyMethod;
  double primitiveSize;  // points' size and lines' width
  int32_t faceCulling;   // 0 none, 1 back faces, 2 front faces

  uint32_t combinedBuffer;  // 0 when not uploaded
  uint32_t combinedBufferSize;
  uint64_t normalOffset;  // byte offsets of the blocks in the combined buffer; 0 when absent
  uint64_t textureCoordinateOffset;
  uint64_t colorOffset;
  uint32_t elementBuffer;
  uint32_t elementBufferSize;

  std::mutex lock;  // held while one side is made from the other
};
typedef PimMesh_struct *PimMesh;

extern const char *PimMesh__moduleDetails;

// --- making ---

// Allocates each array whose output is given: 12, 12, 8 and 16 bytes per vertex, 4 per element
// (none when elementCount is 0).
void PimMesh_allocateCPUBuffers(unsigned int vertexCount, float **positions, float **normals,
                                float **textureCoordinates, float **colors, unsigned int elementCount,
                                unsigned int **elements);

// Takes the arrays (from PimMesh_allocateCPUBuffers; any but the positions may be none) and
// uploads them.
PimMesh PimMesh_makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals,
                                   float *textureCoordinates, float *colors, unsigned int elementCount,
                                   unsigned int *elements, PimMesh_ElementAssemblyMethod elementAssemblyMethod);

// Takes over the caller's counts of the two pooled buffers; the CPU arrays are read back on demand.
PimMesh PimMesh_makeFromGPUBuffers(unsigned int vertexCount, unsigned int combinedBuffer,
                                   unsigned int combinedBufferSize, uint64_t normalOffset,
                                   uint64_t textureCoordinateOffset, uint64_t colorOffset, unsigned int elementCount,
                                   unsigned int elementBuffer, unsigned int elementBufferSize,
                                   PimMesh_ElementAssemblyMethod elementAssemblyMethod);

// The shared unit meshes, made once and returned unretained.
PimMesh PimMesh_makeQuad(void);
PimMesh PimMesh_makeQuadWithoutNormals(void);
PimMesh PimMesh_makeEquilateralTriangle(void);
PimMesh PimMesh_makeCube(void);

// A unit square in columns x rows vertices; fewer than 2 of either count as 2.
PimMesh PimMesh_makePlane(unsigned int columns, unsigned int rows);

// A mesh of the points (and colours spread over them), or none when the method makes no
// complete primitive of them.
PimMesh PimMesh_make_PimPoint2d(PimList_PimPoint2d points, PimList_PimColor colors,
                                PimMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize);
PimMesh PimMesh_make_PimPoint3d(PimList_PimPoint3d points, PimList_PimColor colors,
                                PimMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize);

PimMesh PimMesh_copy(PimMesh mesh);         // new CPU arrays, shared GPU buffers
PimMesh PimMesh_copyShallow(PimMesh mesh);  // shared GPU buffers only

// --- reading and changing; a null mesh does nothing or gives 0 ---

void PimMesh_getCPUBuffers(PimMesh mesh, unsigned int *vertexCount, float **positions, float **normals,
                           float **textureCoordinates, float **colors, unsigned int *elementCount,
                           unsigned int **elements);
void PimMesh_getGPUBuffers(PimMesh mesh, unsigned int *vertexCount, unsigned int *combinedBuffer,
                           uint64_t *normalOffset, uint64_t *textureCoordinateOffset, uint64_t *colorOffset,
                           unsigned int *elementCount, unsigned int *elementBuffer);
void PimMesh_setCPUBuffers(PimMesh mesh, unsigned int vertexCount, float *positions, float *normals,
                           float *textureCoordinates, float *colors, unsigned int elementCount,
                           unsigned int *elements);
void PimMesh_removeTextureCoordinates(PimMesh mesh);

PimMesh_ElementAssemblyMethod PimMesh_getElementAssemblyMethod(PimMesh mesh);
int32_t PimMesh_getFaceCulling(PimMesh mesh);
unsigned int PimMesh_getFaceCullingGL(PimMesh mesh);
void PimMesh_setFaceCulling(PimMesh mesh, int32_t faceCulling);
double PimMesh_getPrimitiveSize(PimMesh mesh);
void PimMesh_setPrimitiveSize(PimMesh mesh, double primitiveSize);
unsigned int PimMesh_getElementBufferSize(PimMesh mesh);
unsigned int PimMesh_getGlMode(PimMesh mesh);
bool PimMesh_isPopulated(PimMesh mesh);

unsigned long PimMesh_getCompleteElementCount(PimMesh mesh);
unsigned long PimMesh_getCompleteElementCountInternal(unsigned long count,
                                                      PimMesh_ElementAssemblyMethod elementAssemblyMethod);
unsigned long PimMesh_getSplitPrimitiveCount(PimMesh mesh);
unsigned long PimMesh_getSplitVertexCount(PimMesh mesh);

// The box of the positions transformed by the column-major matrix.
PimBox PimMesh_bounds(PimMesh mesh, float matrix[16]);

PimMesh_ElementAssemblyMethod PimMesh_elementAssemblyMethodFromCString(const char *text);
const char *PimMesh_cStringForElementAssemblyMethod(PimMesh_ElementAssemblyMethod method);  // none for others

// --- serial forms: {"pointer": address}, meaningful only in this process ---

json_object *PimMesh_getJson(PimMesh mesh);
json_object *PimMesh_getInterprocessJson(PimMesh mesh);
PimMesh PimMesh_makeFromJson(json_object *js);
char *PimMesh_getString(PimMesh mesh);
char *PimMesh_getInterprocessString(PimMesh mesh);
PimMesh PimMesh_makeFromString(const char *text);
char *PimMesh_getSummary(PimMesh mesh);

void PimMesh_retain(PimMesh mesh);
void PimMesh_release(PimMesh mesh);
