# The played history and the start-up log it writes to (with the units the event log calls).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FZ_CURL REQUIRED IMPORTED_TARGET libcurl)
target_sources(fuzz_playedtracks PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast/cv_playedhistory.cpp
               ${CMAKE_SOURCE_DIR}/src/broadcast/cv_report.cpp ${CMAKE_SOURCE_DIR}/src/broadcast/cv_export.cpp
               ${CMAKE_SOURCE_DIR}/src/broadcast/cv_notify.cpp)
target_include_directories(fuzz_playedtracks PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast)
target_link_libraries(fuzz_playedtracks PRIVATE PkgConfig::FZ_CURL)
