# The live sources: DTMF detector, microphone gate and bed, no-sound reader (automation library).
target_link_libraries(bench_livesources PRIVATE cv_automation cv_sound)
