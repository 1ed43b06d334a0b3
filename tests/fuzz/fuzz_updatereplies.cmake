# The readers of the update service's replies (one source of the main window's folder).
target_sources(fuzz_updatereplies PRIVATE ${CMAKE_SOURCE_DIR}/src/mainwindow/update_replies.cpp)
target_include_directories(fuzz_updatereplies PRIVATE ${CMAKE_SOURCE_DIR}/src/mainwindow)
