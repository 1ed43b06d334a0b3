# The start-up file is read by the player's data module.
target_link_libraries(fuzz_autoexec PRIVATE cv_automation)
