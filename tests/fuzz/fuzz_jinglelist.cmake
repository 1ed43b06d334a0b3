# The jingle list dialog lives with the work areas.
target_link_libraries(${fuzz_target} PRIVATE cv_workareas)
