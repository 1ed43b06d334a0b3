# The artist splitter lives with the library.
target_link_libraries(fuzz_artists PRIVATE cv_library)
