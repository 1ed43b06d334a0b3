# The track lists' state lives with the library.
target_link_libraries(fuzz_tlstate PRIVATE cv_library)
