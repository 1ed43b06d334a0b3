# The played-tracks history lives with the broadcast services.
target_link_libraries(fuzz_playedtracks PRIVATE cv_broadcast)
