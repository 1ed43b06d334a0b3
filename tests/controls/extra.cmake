# The gallery test runs the real corvanta-gallery.
add_dependencies(test_controls corvanta-gallery)
target_compile_definitions(test_controls PRIVATE CV_GALLERY_PROGRAM="$<TARGET_FILE:corvanta-gallery>")
