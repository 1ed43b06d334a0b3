# The argument parser of the library update job needs nothing else of the library.
target_sources(fuzz_makelibrary PRIVATE ${CMAKE_SOURCE_DIR}/src/library/thrd_BaseUpdate_args.cpp)
target_include_directories(fuzz_makelibrary PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
