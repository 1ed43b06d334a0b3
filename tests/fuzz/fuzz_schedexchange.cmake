# The exchange lives with the scheduler in the automation services.
target_link_libraries(fuzz_schedexchange PRIVATE cv_automation)
