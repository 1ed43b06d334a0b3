# Live sources (overlays, relay, microphone, no-sound reader, DTMF): the automation library,
# the audio fixtures and the loopback stream server of the sound-layer tests.
target_link_libraries(test_livesources PRIVATE cv_automation)
target_sources(test_livesources PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp
               ${PROJECT_SOURCE_DIR}/tests/sound/stream_server.cpp)
target_include_directories(test_livesources PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
