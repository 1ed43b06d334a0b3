# The restore tests run a child program that restarts through a fake guard program.
add_executable(cv_fake_guard ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/fake_guard.cpp)
add_executable(cv_restore_child ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/restore_child.cpp)
target_link_libraries(cv_restore_child PRIVATE cv_broadcast)
add_dependencies(test_broadcast cv_fake_guard cv_restore_child)
cv_source_paths(CV_FAKE_GUARD $<TARGET_FILE:cv_fake_guard> broadcast/backup_test.cpp)
cv_source_paths(CV_RESTORE_CHILD $<TARGET_FILE:cv_restore_child> broadcast/backup_test.cpp)
# The now-playing export's "run " requests start this recorder of its arguments.
add_executable(cv_arg_recorder ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/arg_recorder.cpp)
add_dependencies(test_broadcast cv_arg_recorder)
cv_source_paths(CV_ARG_RECORDER $<TARGET_FILE:cv_arg_recorder> broadcast/nowplaying_test.cpp)
# The stream archive's restarts run this encoder, which fails while a marker file exists.
add_executable(cv_fail_encoder ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/fail_encoder.cpp)
add_dependencies(test_broadcast cv_fail_encoder)
cv_source_paths(CV_FAIL_ENCODER $<TARGET_FILE:cv_fail_encoder> broadcast/streamarchive_test.cpp)
