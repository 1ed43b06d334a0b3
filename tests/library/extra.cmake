# The tag helper program and a helper that misbehaves on command, for the out-of-process
# reader's tests.
add_executable(fake_taghelper ${CMAKE_CURRENT_SOURCE_DIR}/library/fakehelper/fake_taghelper.cpp
               ${CMAKE_SOURCE_DIR}/src/library/cv_pipes.cpp)
target_include_directories(fake_taghelper PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
target_link_libraries(fake_taghelper PRIVATE Qt6::Core)
cv_test_program(test_library CV_FAKE_TAG_HELPER fake_taghelper)
cv_test_program(test_library CV_TAG_HELPER corvanta-taghelper)
