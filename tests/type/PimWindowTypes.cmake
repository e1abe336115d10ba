pim_add_test(type_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimWindowPropertyTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PimWindowReferenceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PimDragEventTest.cpp
  LIBS pim_window_types
  LABELS unit)
