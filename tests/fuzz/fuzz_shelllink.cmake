# The shell-link reader lives with the controls.
target_link_libraries(fuzz_shelllink PRIVATE cv_controls)
