# The library database benchmark: the library folder, and a private MariaDB server from the
# test helpers.
target_link_libraries(bench_library_db PRIVATE cv_library)
target_sources(bench_library_db PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/mariadb_server.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/common/child_process.cpp)
target_include_directories(bench_library_db PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
