# The start-up files are read by the settings dialog.
target_link_libraries(${fuzz_target} PRIVATE cv_settingsui)
