# The stream overlay meets a real network stream: the loopback stream server of the sound tests.
target_sources(test_workareas PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/stream_server.cpp)
target_include_directories(test_workareas PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
# The cart dialogs' volume bars are held with Qt's own test input (QTest).
target_link_libraries(test_workareas PRIVATE Qt6::Test)
# The auxiliary players' output slots on the sound layer's memory device (tests/audio/memory_audio.h).
target_include_directories(test_workareas PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
# The track-information and queue frames run over the playlist frame tests' player set-up.
target_include_directories(test_workareas PRIVATE ${PROJECT_SOURCE_DIR}/tests/frames)
