# The tag actions live with the remote-control server; the tags go through the library's
# track-information manager into a SQLite database.
target_link_libraries(${fuzz_target} PRIVATE cv_remote)
