# The busy-machine runs use the program tests' helpers: the private PulseAudio server, the
# load processes and the real player program.
cv_bench_runs_player(bench_player_busy_machine)
