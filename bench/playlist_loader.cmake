# The loader benchmark: the tag manager and library database of the library folder.
target_link_libraries(bench_playlist_loader PRIVATE cv_library)
