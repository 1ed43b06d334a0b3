# The tag helper's pipe frames live with the library.
target_link_libraries(fuzz_taghelper PRIVATE cv_library)
