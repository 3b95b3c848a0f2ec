# cmake -DPROBE_BUILD=<dir> -DPROBE_SOURCE=<dir> -P check.cmake
# Builds the probe project twice: with only the wrap of a present routine,
# which must build and intercept it, and with the wrap of a missing name
# too, which must fail with link_wraps' message.
function(probe_build dir missing out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROBE_SOURCE} -B ${dir} -G Ninja -DPROBE_MISSING=${missing}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "probe configure failed:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}" PARENT_SCOPE)
endfunction()

probe_build(${PROBE_BUILD}/present OFF rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the wrap of a present routine did not build:\n${out}")
endif()
execute_process(COMMAND ${PROBE_BUILD}/present/wrap_present RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the wrap of a present routine did not intercept it: ${out}")
endif()

probe_build(${PROBE_BUILD}/missing ON rc out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the wrap of a missing routine built")
endif()
if(NOT out MATCHES "link_wraps: wrap_missing wraps probe_answer_gone, which no library defines")
  message(FATAL_ERROR "the wrap of a missing routine failed for another reason:\n${out}")
endif()
message(STATUS "link_wraps refuses a missing routine")
