# The weather unit lives with the automation services.
target_link_libraries(${fuzz_target} PRIVATE cv_automation)
