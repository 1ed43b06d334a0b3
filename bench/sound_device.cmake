# The real-device benchmark starts its own PulseAudio server and load processes with the test helpers.
target_sources(bench_sound_device PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/devices_support.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/pulse_server.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/child_process.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/busy_machine.cpp)
target_include_directories(bench_sound_device PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound ${PROJECT_SOURCE_DIR}/tests/common)
