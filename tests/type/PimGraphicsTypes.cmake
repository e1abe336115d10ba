# Images and meshes run on the GL context: label gl.
pim_add_test(type_graphics_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimImageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PimMeshTest.cpp
  LIBS pim_graphics_types pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})

# Cubemaps hold images: label gl.
pim_add_test(type_cubemap_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimCubemapTest.cpp
  LIBS pim_graphics_types pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})

# Transforms and fonts need no GL.
pim_add_test(type_graphics_value_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimTransformTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PimFontTest.cpp
  LIBS pim_graphics_values
  LABELS unit)

pim_add_test(type_shader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimShaderTest.cpp
  LIBS pim_graphics_types pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})

pim_add_test(type_image_renderer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimImageRendererTest.cpp
  LIBS pim_graphics_types pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})

# Scene objects without geometry need no GL.
pim_add_test(type_scene_object_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimSceneObjectTest.cpp
  LIBS pim_scene_objects
  LABELS unit)

# Scene objects with meshes: label gl.
pim_add_test(type_scene_object_gl_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimSceneObjectGlTest.cpp
  LIBS pim_scene_objects pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})
