# Images and meshes run on the GL context: label gl.
pim_add_test(type_graphics_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimImageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PimMeshTest.cpp
  LIBS pim_graphics_types pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})
pim_add_test(type_shader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimShaderTest.cpp
  LIBS pim_graphics_types pim_gl_fixture
  LABELS gl
  ENVIRONMENT ${PIM_GL_TEST_ENVIRONMENT})
