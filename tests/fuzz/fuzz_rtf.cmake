# The RTF reader lives with the controls.
target_link_libraries(fuzz_rtf PRIVATE cv_controls)
