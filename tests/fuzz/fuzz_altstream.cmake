# The stream container, the APEv2 unit and the item table live with the library.
target_link_libraries(${fuzz_target} PRIVATE cv_library)
