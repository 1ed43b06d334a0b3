# The library update's arguments live with the library.
target_link_libraries(${fuzz_target} PRIVATE cv_library)
