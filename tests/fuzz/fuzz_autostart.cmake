# The start-up files are read by the settings dialog.
target_link_libraries(fuzz_autostart PRIVATE cv_settingsui)
