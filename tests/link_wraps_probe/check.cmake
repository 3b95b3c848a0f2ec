# cmake -DPROBE_BUILD=<dir> -DPROBE_SOURCE=<dir> -DPROBE_CASE=missing|dead -P check.cmake
# Builds the probe project twice: with only the wrap of a present routine
# called from the probe's own object, which must build and intercept it,
# and with the case's wrap too, which must fail with link_wraps' message
# for it.
include(${CMAKE_CURRENT_LIST_DIR}/../support/probe_build.cmake)

probe_build(${PROBE_BUILD}/present none rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the wrap of a present routine did not build:\n${out}")
endif()
execute_process(COMMAND ${PROBE_BUILD}/present/wrap_present RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the wrap of a present routine did not intercept it: ${out}")
endif()

if(PROBE_CASE STREQUAL "missing")
  set(expected "link_wraps: wrap_missing wraps probe_answer_gone, which no library defines")
elseif(PROBE_CASE STREQUAL "dead")
  set(expected "link_wraps: wrap_dead wraps probe_inner, which no object but the one defining it refers to")
else()
  message(FATAL_ERROR "PROBE_CASE must be missing or dead")
endif()
probe_build(${PROBE_BUILD}/${PROBE_CASE} ${PROBE_CASE} rc out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the ${PROBE_CASE} wrap built")
endif()
if(NOT out MATCHES "${expected}")
  message(FATAL_ERROR "the ${PROBE_CASE} wrap failed for another reason:\n${out}")
endif()
message(STATUS "link_wraps refuses a ${PROBE_CASE} wrap")
