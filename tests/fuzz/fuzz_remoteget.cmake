# The dispatcher and every action group live with the remote-control server; the player is
# the offline one of the audio tests.
target_link_libraries(${fuzz_target} PRIVATE cv_remote)
target_include_directories(${fuzz_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio ${CMAKE_SOURCE_DIR}/src/remote)
