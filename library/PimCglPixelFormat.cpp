/*
 * Turns numeric pixel-format attributes and renderer ids into text by searching two constant
 * tables, and logs how two pixel formats differ. Both lookups return heap copies, for table hits
 * and for the unknown fallback alike, so a caller frees the result the same way in either case.
 * The comparison walks its own list of attributes, reads each value from both formats through
 * PimGlContext and borrows the attribute lookup for the names.
 */
#include "library/PimCglPixelFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/PimLog.h"

const char *PimCglPixelFormat__moduleDetails = "{ \"title\" : \"PimCglPixelFormat\", \"dependencies\" : [ ] }";

namespace {

// Searched from front to back, so the order has no effect on the result.
const std::pair<unsigned, const char *> attributes[] = {
    {1, "kCGLPFAAllRenderers"}, {3, "kCGLPFATripleBuffer"}, {5, "kCGLPFADoubleBuffer"}, {6, "kCGLPFAStereo"},
    {7, "kCGLPFAAuxBuffers"}, {8, "kCGLPFAColorSize"}, {11, "kCGLPFAAlphaSize"}, {12, "kCGLPFADepthSize"},
    {13, "kCGLPFAStencilSize"}, {14, "kCGLPFAAccumSize"}, {51, "kCGLPFAMinimumPolicy"},
    {52, "kCGLPFAMaximumPolicy"}, {53, "kCGLPFAOffScreen"}, {54, "kCGLPFAFullScreen"},
    {55, "kCGLPFASampleBuffers"}, {56, "kCGLPFASamples"}, {57, "kCGLPFAAuxDepthStencil"},
    {58, "kCGLPFAColorFloat"}, {59, "kCGLPFAMultisample"}, {60, "kCGLPFASupersample"}, {61, "kCGLPFASampleAlpha"},
    {70, "kCGLPFARendererID"}, {71, "kCGLPFASingleRenderer"}, {72, "kCGLPFANoRecovery"},
    {73, "kCGLPFAAccelerated"}, {74, "kCGLPFAClosestPolicy"}, {75, "kCGLPFARobust"}, {76, "kCGLPFABackingStore"},
    {77, "kCGLPFABackingVolatile"}, {78, "kCGLPFAMPSafe"}, {80, "kCGLPFAWindow"}, {81, "kCGLPFAMultiScreen"},
    {83, "kCGLPFACompliant"}, {84, "kCGLPFADisplayMask"}, {90, "kCGLPFAPBuffer"}, {91, "kCGLPFARemotePBuffer"},
    {96, "kCGLPFAAllowOfflineRenderers"}, {97, "kCGLPFAAcceleratedCompute"}, {99, "kCGLPFAOpenGLProfile"},
    {101, "kCGLPFASupportsAutomaticGraphicsSwitching"}, {128, "kCGLPFAVirtualScreenCount"}};

// Keys are compared with an already masked id, so a key with a bit outside 0xFE7F00 could never
// match.
const std::pair<unsigned, const char *> renderers[] = {
    {0x20400, "Apple Software Renderer (GenericFloat)"}, {0x20600, "Apple Software Renderer (AppleSW)"},
    {0x21000, "ATI Rage 128"}, {0x21200, "ATI Radeon"}, {0x21400, "ATI Rage Pro"}, {0x21600, "ATI Radeon 8500"},
    {0x21800, "ATI Radeon 9700"}, {0x21900, "ATI Radeon X1xxx"}, {0x21A00, "ATI Radeon HD 2xxx/4xxx"},
    {0x21B00, "ATI Radeon HD 5xxx/6xxx"}, {0x21C00, "ATI Radeon HD 7xxx"}, {0x21D00, "AMD Radeon X5000"},
    {0x21E00, "AMD Radeon X6000"}, {0x22000, "NVIDIA GeForce 2MX/4MX"}, {0x22200, "NVIDIA GeForce 3/4Ti"},
    {0x22400, "NVIDIA GeForce 5xxx/6xxx/7xxx or Quadro FX 4500"},
    {0x22600, "NVIDIA GeForce 8xxx/9xxx/1xx/2xx/3xx or Quadro 4800"},
    {0x22700, "NVIDIA GeForce 6xx or Quadro 4000/K5000"}, {0x23000, "VTBladeXP2"}, {0x24000, "Intel GMA 950"},
    {0x24200, "Intel X3100"}, {0x24300, "Intel HD 3000"}, {0x24400, "Intel HD 4000"},
    {0x24500, "Intel HD 5000 (Iris)"}, {0x40000, "Mesa 3DFX"}};

// Sets the order of the logged lines. Each entry has a name in the table above; 128 is named there
// but not compared.
const unsigned diffOrder[] = {1,  3,  5,  8,  11, 12, 13, 51, 52, 55, 56, 58, 59, 60, 61, 70, 72, 73, 74, 76,
                              77, 84, 96, 97, 99, 101, 7, 14, 57, 6,  53, 80, 83, 90, 91, 71, 75, 78, 81, 54};

// The pattern must take exactly one unsigned-sized argument. Text beyond 63 characters is cut off,
// and the copy is needed because the buffer ends with the call.
char *format(const char *pattern, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return strdup(text);
}

}  // namespace

char *PimCglPixelFormat_getAttributeText(unsigned int attribute) {
  for (const auto &[value, name] : attributes)
    if (value == attribute) return strdup(name);
  return format("unknown (%d)", attribute);
}

char *PimCglRenderer_getText(unsigned int rendererId) {
  // Keeps bits 8 to 14 and 17 to 23, so ids that differ only elsewhere share a name: 0x1022604
  // becomes 0x22600, the GeForce 8xxx entry.
  const unsigned masked = rendererId & 0xFE7F00;
  for (const auto &[value, name] : renderers)
    if (value == masked) return strdup(name);
  return format("unknown (0x%x)", masked);
}

void PimCglPixelFormat_logDiff(PimGlPixelFormat a, PimGlPixelFormat b) {
  PIM_LOG("CGLPixelFormat differences:");
  bool any = false;
  for (unsigned attribute : diffOrder) {
    char *name = PimCglPixelFormat_getAttributeText(attribute);
    int va = 0, vb = 0;
    const char *error = nullptr;
    // If the first format can't be read, the second isn't asked. A failed attribute is logged but
    // doesn't count as a difference.
    if (!PimGlContext_describePixelFormat(a, int(attribute), &va, &error) ||
        !PimGlContext_describePixelFormat(b, int(attribute), &vb, &error)) {
      PIM_LOG("\tError retrieving PFA %s: %s", name, error);
    } else if (va != vb) {
      // The width pads short names so the values line up; a longer name is printed whole.
      PIM_LOG("\t%30s: %d vs %d", name, va, vb);
      any = true;
    }
    // Reached on every path through the loop, since each pass gets its own copy of the name.
    std::free(name);
  }
  if (!any) PIM_LOG("\t(none)");
}
