# The stream overlay meets a real network stream: the loopback stream server of the sound tests.
target_sources(test_workareas PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/stream_server.cpp)
target_include_directories(test_workareas PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
