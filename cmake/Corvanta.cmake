# Helpers shared by the source, test and benchmark folders.

set(CV_VERSION_TEXT "${PROJECT_VERSION}")

option(CV_UNITY_BUILD "Compile the libraries' sources a few to a unit" ON)

# cv_test_code_flags(): for the targets the current folder makes after the call (test programs,
# their helper programs, fuzz replays). Their own code is compiled with -Og in the optimised
# builds: it mostly waits on real time while the product's libraries it links (-O2) do the work,
# and -Og compiles it in little more than half the time of -O2 yet still inlines the small
# functions its loops call; the debug information stays at line tables. No moc: a target with
# Q_OBJECT classes of its own turns AUTOMOC on for itself.
macro(cv_test_code_flags)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
  set(CMAKE_AUTOMOC OFF)
endmacro()

# cv_unity(<target> <batch>)
# Compiles the C++ sources of <target> <batch> to a unit, once the folder that made the target
# has been read (so sources and source properties added later count). The unit files include
# their sources by paths relative to themselves, not by absolute ones: two checkouts of one
# commit then preprocess to the same text and share the compiler cache's results. A source with
# compile definitions, options or include folders of its own, a generated one and a C source are
# compiled alone.
function(cv_unity target batch)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _cv_unity_now [[${target}]] [[${batch}]])")
endfunction()

function(_cv_unity_now target batch)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(base ${target} SOURCE_DIR)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  # Sources another target of this folder also compiles stay out of the units (a source's
  # properties are the folder's, not the target's).
  set(seen)
  set(shared)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(tsrcs ${t} SOURCES)
    get_target_property(tbase ${t} SOURCE_DIR)
    if(NOT tsrcs)
      continue()
    endif()
    set(mine)
    foreach(s IN LISTS tsrcs)
      if(NOT s MATCHES "\\$<")
        get_filename_component(a ${s} ABSOLUTE BASE_DIR ${tbase})
        list(APPEND mine ${a})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES mine)
    foreach(a IN LISTS mine)
      if(a IN_LIST seen)
        list(APPEND shared ${a})
      else()
        list(APPEND seen ${a})
      endif()
    endforeach()
  endforeach()
  set(units)
  set(batched)
  set(text "")
  set(n 0)
  set(count 0)
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${base})
    get_source_file_property(defs ${abs} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${abs} COMPILE_OPTIONS)
    get_source_file_property(incs ${abs} INCLUDE_DIRECTORIES)
    get_source_file_property(gen ${abs} GENERATED)
    get_source_file_property(only ${abs} HEADER_FILE_ONLY)
    if(defs OR opts OR incs OR gen OR only OR abs IN_LIST shared)
      continue()
    endif()
    file(RELATIVE_PATH rel ${dir} ${abs})
    string(APPEND text "#include \"${rel}\"\n")
    list(APPEND batched ${abs})
    math(EXPR count "${count} + 1")
    if(count EQUAL batch)
      file(CONFIGURE OUTPUT ${dir}/${target}_${n}.cpp CONTENT "${text}" @ONLY)
      list(APPEND units ${dir}/${target}_${n}.cpp)
      math(EXPR n "${n} + 1")
      set(text "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${dir}/${target}_${n}.cpp CONTENT "${text}" @ONLY)
    list(APPEND units ${dir}/${target}_${n}.cpp)
  endif()
  if(batched)
    set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${units})
  endif()
endfunction()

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
  if(CV_UNITY_BUILD)
    cv_unity(cv_${name} 6)
  endif()
  if(CV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A class in a source's anonymous namespace used by a member of another is not a fault
    # once sources share a unit.
    target_compile_options(cv_${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
