# The language tests read the language folders shipped in the source tree's data folder.
cv_source_paths(CV_SHIPPED_LANG_DIR ${PROJECT_SOURCE_DIR}/data/Lang foundation/lang_test.cpp)
