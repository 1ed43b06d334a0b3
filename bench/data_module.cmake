# The data-module benchmark: the automation folder.
target_link_libraries(bench_data_module PRIVATE cv_automation)
