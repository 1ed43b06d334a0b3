# The address reading lives in the web view layer.
target_link_libraries(${fuzz_target} PRIVATE cv_web)
