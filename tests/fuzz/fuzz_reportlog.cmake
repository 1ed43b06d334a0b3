# The event log with the units it calls (the TRACK element, the notification sender).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FZ_CURL REQUIRED IMPORTED_TARGET libcurl)
target_sources(fuzz_reportlog PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast/cv_report.cpp
               ${CMAKE_SOURCE_DIR}/src/broadcast/cv_export.cpp ${CMAKE_SOURCE_DIR}/src/broadcast/cv_notify.cpp)
target_include_directories(fuzz_reportlog PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast)
target_link_libraries(fuzz_reportlog PRIVATE PkgConfig::FZ_CURL)
