# The gallery test runs the real corvanta-gallery.
cv_test_program(test_controls CV_GALLERY_PROGRAM corvanta-gallery)
# The display threads' tests: the audio fixtures of the sound-layer tests.
target_sources(test_controls PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_controls PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
# The render program of the high-resolution tests: the displays painted in a process started
# with QT_SCALE_FACTOR (read only at start), compared with the test program's ratio-1 pictures.
add_executable(controls_render ${CMAKE_CURRENT_SOURCE_DIR}/controls/hidpi/render_main.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/controls/hidpi_scenes.cpp)
target_include_directories(controls_render PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/controls)
target_link_libraries(controls_render PRIVATE cv_controls cv_widgetkit)
cv_test_program(test_controls CV_CONTROLS_RENDER controls_render)
