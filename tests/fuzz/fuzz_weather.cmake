# The weather unit lives with the automation services.
target_link_libraries(fuzz_weather PRIVATE cv_automation)
