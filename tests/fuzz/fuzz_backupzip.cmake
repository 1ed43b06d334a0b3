# The restore with the progress window and the statistics module it pauses.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FZ_ZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FZ_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
target_sources(fuzz_backupzip PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast/cv_settingsbackup.cpp
               ${CMAKE_SOURCE_DIR}/src/broadcast/frm_backupprogress.cpp ${CMAKE_SOURCE_DIR}/src/broadcast/cv_stats.cpp)
target_include_directories(fuzz_backupzip PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast)
target_link_libraries(fuzz_backupzip PRIVATE PkgConfig::FZ_ZIP PkgConfig::FZ_SQLITE)
