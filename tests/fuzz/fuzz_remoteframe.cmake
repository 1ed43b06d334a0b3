# The readers of the POST uploads need Qt and libzip only.
pkg_check_modules(FZ_RZIP REQUIRED IMPORTED_TARGET libzip)
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/remote/cv_remote_import.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/remote)
target_link_libraries(${name} PRIVATE PkgConfig::FZ_RZIP)
