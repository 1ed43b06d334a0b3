# The setencoder document reader needs nothing else of its library.
target_sources(fuzz_encoderxml PRIVATE ${CMAKE_SOURCE_DIR}/src/remote/cv_remote_encoderxml.cpp)
target_include_directories(fuzz_encoderxml PRIVATE ${CMAKE_SOURCE_DIR}/src/remote)
