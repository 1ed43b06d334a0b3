# Engine tests: the audio library, the audio fixtures of the sound-layer tests, the loopback
# stream server, and the offline player set-up of the audio tests.
target_link_libraries(test_engines PRIVATE cv_audio)
target_sources(test_engines PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sound/fixtures.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/sound/stream_server.cpp)
target_include_directories(test_engines PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sound ${CMAKE_CURRENT_SOURCE_DIR}/audio)
