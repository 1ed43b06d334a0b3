# The program tests run the real player program.
add_dependencies(test_app corvanta)
cv_source_paths(CV_PLAYER_PROGRAM $<TARGET_FILE:corvanta> app/program_path.cpp)
target_include_directories(test_app PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
target_link_libraries(test_app PRIVATE cv_platform)
