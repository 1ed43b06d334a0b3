# The exchange lives with the scheduler in the automation services.
target_link_libraries(${fuzz_target} PRIVATE cv_automation)
