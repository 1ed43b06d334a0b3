# The ID3v1 unit and its conversions live with the library; they need only the foundation.
target_sources(fuzz_id3v1 PRIVATE ${CMAKE_SOURCE_DIR}/src/library/ID3v1.cpp ${CMAKE_SOURCE_DIR}/src/library/TagEdit_ID3v1.cpp)
target_include_directories(fuzz_id3v1 PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
