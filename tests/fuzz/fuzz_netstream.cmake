# The network stream's address reader lives with the audio units.
target_link_libraries(fuzz_netstream PRIVATE cv_audio)
