# The RTF reader and writer of the notepad, without the rest of the controls library.
target_sources(fuzz_rtf PRIVATE ${CMAKE_SOURCE_DIR}/src/controls/hv_rtf.cpp)
target_include_directories(fuzz_rtf PRIVATE ${CMAKE_SOURCE_DIR}/src/controls)
target_link_libraries(fuzz_rtf PRIVATE Qt6::Gui)
