# The export document and the archive's name and command-line readers, without the rest of
# the broadcast library.
target_sources(fuzz_nowplaying PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast/cv_export.cpp
               ${CMAKE_SOURCE_DIR}/src/broadcast/cv_export_document.cpp
               ${CMAKE_SOURCE_DIR}/src/broadcast/streamarchive_names.cpp)
target_include_directories(fuzz_nowplaying PRIVATE ${CMAKE_SOURCE_DIR}/src/broadcast)
