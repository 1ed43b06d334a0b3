# The DTMF analysis lives with the automation services; it needs only the sound layer's FFT.
target_sources(fuzz_dtmf PRIVATE ${CMAKE_SOURCE_DIR}/src/automation/cv_dtmf_analysis.cpp)
target_include_directories(fuzz_dtmf PRIVATE ${CMAKE_SOURCE_DIR}/src/automation ${CMAKE_SOURCE_DIR}/src/audio
                           ${CMAKE_SOURCE_DIR}/src/platform/sound)
target_link_libraries(fuzz_dtmf PRIVATE cv_sound)
