# The gallery test runs the real corvanta-gallery.
add_dependencies(test_controls corvanta-gallery)
cv_source_paths(CV_GALLERY_PROGRAM $<TARGET_FILE:corvanta-gallery> controls/gallery_test.cpp)
# The display threads' tests: the audio fixtures of the sound-layer tests.
target_sources(test_controls PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_controls PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
