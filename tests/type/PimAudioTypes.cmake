pim_add_test(type_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PimAudioTypesTest.cpp
  LIBS pim_audio_types
  LABELS unit)
