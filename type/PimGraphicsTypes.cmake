# The graphics value types: images with their colour depth and wrap mode, meshes and cubemaps, over the
# shared GL context and pools; and the image renderer, which draws a shader into a new image for
# the images' copies and readers and for the filters above.
add_library(pim_graphics_types STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PimImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimImageRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimImageColorDepth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimImageWrapMode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimCubemap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimShader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimShaderActivation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimShaderShaders.cpp)
target_link_libraries(pim_graphics_types PUBLIC pim_types pim_gl pim_dispatch pim_graphics_values PRIVATE pim_app pim_core)

# The graphics values that need no GL: transforms and fonts.
add_library(pim_graphics_values STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PimFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimTransform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimTransform2d.cpp)
target_link_libraries(pim_graphics_values PUBLIC pim_types)
pim_add_list_type(PimImage HEADER type/PimImage.h BOOKKEEPING heap ORDERED INTERPROCESS TARGET pim_graphics_types)
pim_add_list_type(PimImageColorDepth TARGET pim_graphics_types)
pim_add_list_type(PimImageWrapMode TARGET pim_graphics_types)


# Scene objects and the layers that are scene objects.
add_library(pim_scene_objects STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PimSceneObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimSceneObjectOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimSceneObjectJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimLayer.cpp)
target_link_libraries(pim_scene_objects PUBLIC pim_graphics_types pim_graphics_values)
pim_add_list_type(PimSceneObject BOOKKEEPING element TARGET pim_scene_objects)
pim_add_list_type(PimLayer BOOKKEEPING heap TARGET pim_scene_objects)
