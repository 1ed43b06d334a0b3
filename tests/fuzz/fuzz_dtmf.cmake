# The DTMF analysis lives with the automation services.
target_link_libraries(fuzz_dtmf PRIVATE cv_automation)
