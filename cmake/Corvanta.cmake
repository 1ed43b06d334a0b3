# Helpers shared by the source, test and benchmark folders.

set(CV_VERSION_TEXT "${PROJECT_VERSION}")

option(CV_UNITY_BUILD "Compile the libraries' sources a few to a unit" ON)

# cv_add_library(<name> [DEPENDS targets...] [RECURSE])
# Builds every .cpp/.h of the current folder into the static library cv_<name>. Its sources are
# compiled six to a unit (most of a source's compile time is the Qt and standard headers it
# shares with its neighbours), so names at file scope, also in anonymous namespaces, must be
# unique within a folder.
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
  set_target_properties(cv_${name} PROPERTIES UNITY_BUILD ${CV_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 6)
  if(CV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A class in a source's anonymous namespace used by a member of another is not a fault
    # once sources share a unit.
    target_compile_options(cv_${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
