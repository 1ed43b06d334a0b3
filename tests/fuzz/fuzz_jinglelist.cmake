# The jingle list dialog lives with the work areas.
target_link_libraries(fuzz_jinglelist PRIVATE cv_workareas)
