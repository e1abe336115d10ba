# The audio value types: sample buffers and device descriptions, with their lists.
add_library(pim_audio_types STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PimAudioSamples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimAudioInputDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PimAudioOutputDevice.cpp)
target_link_libraries(pim_audio_types PUBLIC pim_types)
pim_add_list_type(PimAudioSamples BOOKKEEPING element TARGET pim_audio_types)
pim_add_list_type(PimAudioInputDevice BOOKKEEPING element ORDERED TARGET pim_audio_types)
pim_add_list_type(PimAudioOutputDevice BOOKKEEPING element ORDERED TARGET pim_audio_types)
