# The value types of windows: coordinate units, cursors, window properties and descriptions, and
# window references, drag events, with their lists.
add_library(pim_window_types STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PimCoordinateUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimCursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimDragEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimWindowDescription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimWindowProperty.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimWindowReference.cpp)
target_link_libraries(pim_window_types PUBLIC pim_display_types)
pim_add_list_type(PimCoordinateUnit ORDERED TARGET pim_window_types)
pim_add_list_type(PimCursor BOOKKEEPING element TARGET pim_window_types)
pim_add_list_type(PimWindowProperty BOOKKEEPING element TARGET pim_window_types)
