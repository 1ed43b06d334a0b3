# The scheduler engine lives with the automation services.
target_link_libraries(fuzz_events PRIVATE cv_automation)
