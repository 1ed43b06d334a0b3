# The real-device benchmark starts its own PulseAudio server with the device tests' helper.
target_sources(bench_sound_device PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/devices_support.cpp)
target_include_directories(bench_sound_device PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
