# The stream readers of the sound layer and the network-stream unit of the audio library
# (its parsing routines need only the layer and the foundation).
target_sources(fuzz_netstream PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/audio_netstream.cpp)
target_include_directories(fuzz_netstream PRIVATE ${CMAKE_SOURCE_DIR}/src/audio ${CMAKE_SOURCE_DIR}/src/platform/sound)
target_link_libraries(fuzz_netstream PRIVATE cv_sound)
