# The value types of screens and input: screens, interactions, their types, mouse buttons and
# modifier keys, with their lists.
add_library(pim_display_types STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PimInteraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimInteractionType.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimModifierKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimMouseButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimScreen.cpp)
target_link_libraries(pim_display_types PUBLIC pim_types)
pim_add_list_type(PimInteraction ORDERED TARGET pim_display_types)
pim_add_list_type(PimInteractionType TARGET pim_display_types)
pim_add_list_type(PimModifierKey TARGET pim_display_types)
pim_add_list_type(PimMouseButton TARGET pim_display_types)
pim_add_list_type(PimScreen BOOKKEEPING element ORDERED TARGET pim_display_types)
