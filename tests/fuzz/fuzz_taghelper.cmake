# The helper channel's framing lives with the library; it needs only the foundation.
target_sources(fuzz_taghelper PRIVATE ${CMAKE_SOURCE_DIR}/src/library/cv_pipes.cpp)
target_include_directories(fuzz_taghelper PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
