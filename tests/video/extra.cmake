# Video tests: the audio library, the audio fixtures of the sound-layer tests, the offline
# player set-up of the audio tests, and a stand-in video library that lacks entry points.
target_link_libraries(test_video PRIVATE cv_audio)
target_sources(test_video PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_video PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio
                           ${PROJECT_SOURCE_DIR}/tests/specialengines)
add_library(cv_partial_vlc SHARED ${CMAKE_CURRENT_LIST_DIR}/partial_vlc/partial_vlc.c)
set_target_properties(cv_partial_vlc PROPERTIES C_VISIBILITY_PRESET hidden)
cv_test_program(test_video CV_PARTIAL_VLC cv_partial_vlc)
