# The ID3v1 unit lives with the library.
target_link_libraries(fuzz_id3v1 PRIVATE cv_library)
