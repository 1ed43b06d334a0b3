# Read by ctest after the test discoveries of this folder: each test's share of a core and its
# place in the starting order.
#
# scripts/run-tests.sh gives ctest a resource "cpu" of 100 slots a core (80 with more than two
# cores) and lets it run more tests at a time than there are cores. A test takes the slots of its share of a core: a test
# in costs.txt the CPU share measured there, every other test a whole core (100). So tests that
# mostly wait on real time (sound, servers, timers) run beside those that compute, and the
# tests that run together never ask the cores for more than they have: a real-time test is
# not starved by its neighbours. A plain `ctest -j N` has no resource spec and ignores the
# shares. The tests of costs.txt also start longest first (their COST is their measured wall
# time), so that a fresh build with no timings of its own does not end on a long test.
#
# CV_TEST_LISTS names the variables in which the discoveries list their tests; CV_TEST_COSTS is
# the table, one test a line: "<wall seconds> <CPU percent> <test name>".

file(STRINGS "${CV_TEST_COSTS}" _cv_rows REGEX "^[0-9]")
foreach(_cv_row IN LISTS _cv_rows)
  if(_cv_row MATCHES "^([0-9.]+) +([0-9]+) +(.+)$")
    # Test names may hold characters a variable reference does not take: keyed by a hash.
    string(MD5 _cv_key "${CMAKE_MATCH_3}")
    set(_cv_seconds_${_cv_key} ${CMAKE_MATCH_1})
    set(_cv_cpu_${_cv_key} ${CMAKE_MATCH_2})
  endif()
endforeach()

foreach(_cv_list IN LISTS CV_TEST_LISTS)
  foreach(_cv_test IN LISTS ${_cv_list})
    string(MD5 _cv_key "${_cv_test}")
    if(DEFINED _cv_cpu_${_cv_key})
      set_tests_properties("${_cv_test}" PROPERTIES RESOURCE_GROUPS "cpu:${_cv_cpu_${_cv_key}}"
                           COST ${_cv_seconds_${_cv_key}})
    else()
      set_tests_properties("${_cv_test}" PROPERTIES RESOURCE_GROUPS "cpu:100")
    endif()
  endforeach()
endforeach()
