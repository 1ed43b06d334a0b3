# The start-up file is read by the player's data module.
target_link_libraries(${fuzz_target} PRIVATE cv_automation)
