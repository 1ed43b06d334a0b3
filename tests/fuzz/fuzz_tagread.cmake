# The tag library's binding lives with the library.
target_link_libraries(${fuzz_target} PRIVATE cv_library)
