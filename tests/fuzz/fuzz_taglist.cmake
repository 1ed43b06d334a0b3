# The track-tag unit lives with the library; it needs nothing else of it.
target_sources(fuzz_taglist PRIVATE ${CMAKE_SOURCE_DIR}/src/library/cv_taglist.cpp)
target_include_directories(fuzz_taglist PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
