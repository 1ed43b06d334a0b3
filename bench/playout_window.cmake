# The program runs use the program tests' helpers: the private PulseAudio server and the real
# player program.
cv_bench_runs_player(bench_playout_window)
