# ResolveShellLink alone (its own source file of the folder tree's unit).
target_sources(fuzz_shelllink PRIVATE ${CMAKE_SOURCE_DIR}/src/controls/HvShellTreeView_link.cpp)
target_include_directories(fuzz_shelllink PRIVATE ${CMAKE_SOURCE_DIR}/src/controls)
