# The hosted-account lookup is served by the tests' loopback HTTPS server with a test CA made
# by openssl.
target_link_libraries(bench_settingsui PRIVATE cv_settingsui Qt6::Widgets)
cv_bench_test_util(bench_settingsui)
# The connection wizard's form is reached through its generated header.
target_include_directories(bench_settingsui PRIVATE ${PROJECT_BINARY_DIR}/src/settingsui)
# The View card's styles: the shipped Style folder; the test e-mail: the tests' SMTP fixture.
target_compile_definitions(bench_settingsui PRIVATE CV_STYLE_DIR="${PROJECT_SOURCE_DIR}/data/Style")
