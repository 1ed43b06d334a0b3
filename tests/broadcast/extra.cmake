# The restore tests run a child program that restarts through a fake guard program.
add_executable(cv_fake_guard ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/fake_guard.cpp)
add_executable(cv_restore_child ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/restore_child.cpp)
target_link_libraries(cv_restore_child PRIVATE cv_broadcast)
cv_test_program(test_broadcast CV_FAKE_GUARD cv_fake_guard)
cv_test_program(test_broadcast CV_RESTORE_CHILD cv_restore_child)
# The now-playing export's "run " requests start this recorder of its arguments.
add_executable(cv_arg_recorder ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/arg_recorder.cpp)
cv_test_program(test_broadcast CV_ARG_RECORDER cv_arg_recorder)
# The stream archive's restarts run this encoder, which fails while a marker file exists.
add_executable(cv_fail_encoder ${CMAKE_CURRENT_SOURCE_DIR}/broadcast/helpers/fail_encoder.cpp)
cv_test_program(test_broadcast CV_FAIL_ENCODER cv_fail_encoder)
