# The event log lives with the broadcast services.
target_link_libraries(fuzz_reportlog PRIVATE cv_broadcast)
