# The now-playing export and the stream archive: the broadcast folder and the sound layer.
target_link_libraries(bench_nowplaying PRIVATE cv_broadcast cv_sound)
