# The APEv2 unit lives with the library.
target_link_libraries(fuzz_apetag PRIVATE cv_library)
