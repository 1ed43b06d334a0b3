# Helpers shared by the source, test and benchmark folders.

set(CV_VERSION_TEXT "${PROJECT_VERSION}")

# Headers precompiled once per target: the heavy Qt and standard headers.
set(CV_PCH_HEADERS <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
    <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir> <memory> <string> <vector> <functional>
    <mutex> <atomic>)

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
  target_precompile_headers(cv_${name} PRIVATE ${CV_PCH_HEADERS})
endfunction()
