# The tag helper's pipe frames live with the library.
target_link_libraries(${fuzz_target} PRIVATE cv_library)
