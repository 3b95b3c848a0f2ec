# probe_build(dir case out_rc out_text): configures the probe project of
# PROBE_SOURCE in dir with -DPROBE_CASE=case and builds it; out_rc is the
# build's exit code and out_text what it printed. A failed configure ends
# the check: only the build may fail.
function(probe_build dir case out_rc out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROBE_SOURCE} -B ${dir} -G Ninja -DPROBE_CASE=${case}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "probe configure failed:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}" PARENT_SCOPE)
endfunction()
