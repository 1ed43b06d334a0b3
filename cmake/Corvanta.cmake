# Helpers shared by the source, test and benchmark folders.

set(CV_VERSION_TEXT "${PROJECT_VERSION}")

# cv_add_library(<name> [DEPENDS targets...] [RECURSE])
# Builds every .cpp/.h of the current folder into the static library cv_<name>.
function(cv_add_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPENDS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS *.cpp *.h)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS *.cpp *.h)
  endif()
  add_library(cv_${name} STATIC ${srcs})
  target_include_directories(cv_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(cv_${name} PUBLIC ${ARG_DEPENDS})
  target_compile_definitions(cv_${name} PUBLIC CV_VERSION_TEXT="${CV_VERSION_TEXT}")
endfunction()
