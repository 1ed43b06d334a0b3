# The preset codecs live with the settings dialog's effect windows.
target_link_libraries(${fuzz_target} PRIVATE cv_settingsui)
