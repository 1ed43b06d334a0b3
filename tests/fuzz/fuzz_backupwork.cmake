# The settings backup lives with the broadcast services.
target_link_libraries(${fuzz_target} PRIVATE cv_broadcast)
