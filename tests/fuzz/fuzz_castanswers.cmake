# The statistics XML readers and the casting layer's answer readers, without the rest of
# their libraries.
target_sources(fuzz_castanswers PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast/broadcast_statsxml.cpp
               ${CMAKE_SOURCE_DIR}/src/platform/sound/cast/castnet.cpp
               ${CMAKE_SOURCE_DIR}/src/platform/sound/cast/encoder.cpp)
target_include_directories(fuzz_castanswers PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast
                           ${CMAKE_SOURCE_DIR}/src/platform/sound/cast)
