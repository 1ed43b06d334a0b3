# The address reading lives in the web view layer.
target_link_libraries(fuzz_webaddress PRIVATE cv_web)
