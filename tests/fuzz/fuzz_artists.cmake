# The artist splitter lives with the library; it needs nothing else of it.
target_sources(fuzz_artists PRIVATE ${CMAKE_SOURCE_DIR}/src/library/gen_utils.cpp)
target_include_directories(fuzz_artists PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
