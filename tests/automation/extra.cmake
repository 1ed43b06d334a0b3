# Third-party tools (sox) make the audio fixtures of the duration-thread tests. The data-module
# tests use the audio fixtures made at test time and the offline player set-up of the audio tests.
target_sources(test_automation PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/fixtures.cpp)
target_include_directories(test_automation PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/audio)
# The stall watchdog meets a real network stream: the loopback stream server of the sound tests.
target_sources(test_automation PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/stream_server.cpp)
