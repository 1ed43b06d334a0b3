# The APEv2 unit lives with the library; it needs nothing else of it.
target_sources(fuzz_apetag PRIVATE ${CMAKE_SOURCE_DIR}/src/library/APETag.cpp)
target_include_directories(fuzz_apetag PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
