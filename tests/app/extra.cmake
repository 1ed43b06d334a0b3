# The program tests run the real player program.
add_dependencies(test_app corvanta)
target_compile_definitions(test_app PRIVATE CV_PLAYER_PROGRAM="$<TARGET_FILE:corvanta>")
target_include_directories(test_app PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
