# The stream container, the APEv2 unit and the item table live with the library; they need
# only the foundation.
target_sources(fuzz_altstream PRIVATE ${CMAKE_SOURCE_DIR}/src/library/APETag.cpp
               ${CMAKE_SOURCE_DIR}/src/library/AltStream.cpp ${CMAKE_SOURCE_DIR}/src/library/TagEdit_AddInfoItems.cpp)
target_include_directories(fuzz_altstream PRIVATE ${CMAKE_SOURCE_DIR}/src/library)
