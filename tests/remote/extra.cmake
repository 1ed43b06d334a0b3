# The remote tests drive the offline player of the audio tests; curl, openssl, ss and sox are
# the third-party tools they use.
target_include_directories(test_remote PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
