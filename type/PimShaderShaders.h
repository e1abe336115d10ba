#pragma once
// The GLSL 1.20 sources of the built-in shaders and the include files they use.

// The vertex stages of a slot given no vertex source: with a texture coordinate, and with a
// vertex colour too (for fragment sources that read "fragmentVertexColor").
extern const char *const PimShaderShaders_defaultVertexSource;
extern const char *const PimShaderShaders_defaultVertexColorVertexSource;
