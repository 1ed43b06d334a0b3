# The hand-over benchmark starts the real player twice, and beside it an empty program linked
# against the player's libraries (all of them kept, used or not).
add_executable(bench_linked_empty EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/common/linked_empty.cpp)
target_link_options(bench_linked_empty PRIVATE "LINKER:--no-as-needed")
target_link_libraries(bench_linked_empty PRIVATE cv_mainwindow cv_remote Qt6::Widgets)
add_dependencies(bench_messagebus corvanta bench_linked_empty)
target_compile_definitions(bench_messagebus PRIVATE CV_PLAYER_PROGRAM="$<TARGET_FILE:corvanta>"
                           CV_LINKED_EMPTY="$<TARGET_FILE:bench_linked_empty>")
