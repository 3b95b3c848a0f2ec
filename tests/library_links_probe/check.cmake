# cmake -DPROBE_BUILD=<dir> -DPROBE_SOURCE=<dir> -P check.cmake
# Builds the probe project twice: with only libraries that link what their
# objects call, which must build, and with a library whose object calls a
# routine of a library it does not link, which must fail with
# library_links' message naming the library, the object and the routine.
include(${CMAKE_CURRENT_LIST_DIR}/../support/probe_build.cmake)

# From scratch, so that each run sees the check at work.
file(REMOVE_RECURSE ${PROBE_BUILD})
probe_build(${PROBE_BUILD}/linked none rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "libraries that link what they call did not build:\n${out}")
endif()
if(NOT out MATCHES "Checking that every library links what its objects call")
  message(FATAL_ERROR "the check did not run:\n${out}")
endif()

probe_build(${PROBE_BUILD}/unlinked unlinked rc out)
if(rc EQUAL 0)
  message(FATAL_ERROR "a library calling a routine of a library it does not link built")
endif()
set(expected "library_links: probe_stray\\(stray\\.cpp\\.o\\) refers to probe_high_value, defined only in probe_high, which probe_stray does not link")
if(NOT out MATCHES "${expected}")
  message(FATAL_ERROR "the unlinked call failed for another reason:\n${out}")
endif()
string(REGEX MATCHALL "library_links: [^\n]*" faults "${out}")
list(LENGTH faults n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected the one unlinked call, got:\n${out}")
endif()
message(STATUS "library_links refuses a call into a library that is not linked")
