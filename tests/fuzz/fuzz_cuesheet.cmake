# The cue-sheet reader lives with the engines; it needs nothing else of the audio library.
target_sources(fuzz_cuesheet PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/cv_cuesheet.cpp)
target_include_directories(fuzz_cuesheet PRIVATE ${CMAKE_SOURCE_DIR}/src/audio)
