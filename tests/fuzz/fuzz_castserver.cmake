# The casting layer's address reader, without the rest of the sound library.
target_sources(fuzz_castserver PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/sound/cast/castnet.cpp
               ${CMAKE_SOURCE_DIR}/src/platform/sound/cast/encoder.cpp)
target_include_directories(fuzz_castserver PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/sound/cast)
