# link_wraps(TARGETS t... SYMBOLS s...): links each existing target of
# TARGETS with -Wl,--wrap for every symbol of SYMBOLS, so that a test's
# __wrap_<symbol> stands in for the real routine (still reachable as
# __real_<symbol>).
#
# A wrap of a name that no longer exists (a routine renamed, or re-signed so
# that its mangled name changed) would link silently and leave the real
# code running inside the test. So every wrapped name is checked against the
# symbols the project's libraries define (link_wraps_check below), and the
# wrapped targets build only once that check passes.
set(LINK_WRAPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_link_wraps.py CACHE INTERNAL "")

function(link_wraps)
  cmake_parse_arguments(W "" "" "TARGETS;SYMBOLS" ${ARGN})
  if(NOT W_SYMBOLS)
    message(FATAL_ERROR "link_wraps: no SYMBOLS given for ${W_TARGETS}")
  endif()
  foreach(t ${W_TARGETS})
    if(TARGET ${t})
      foreach(symbol ${W_SYMBOLS})
        target_link_options(${t} PRIVATE -Wl,--wrap=${symbol})
        set_property(GLOBAL APPEND PROPERTY LINK_WRAPS_CHECKED "${t}:${symbol}")
      endforeach()
      add_dependencies(${t} link_wraps_check)
    endif()
  endforeach()
endfunction()

# link_wraps_check(LIBRARIES lib...): the target link_wraps_check, which
# fails the build, naming the test and the symbol, when a wrapped symbol is
# defined in none of the libraries. Call it once, after every link_wraps.
function(link_wraps_check)
  cmake_parse_arguments(C "" "" "LIBRARIES" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(wraps GLOBAL PROPERTY LINK_WRAPS_CHECKED)
  set(list_file ${CMAKE_BINARY_DIR}/link_wraps.txt)
  string(REPLACE ";" "\n" text "${wraps}")
  file(GENERATE OUTPUT ${list_file} CONTENT "${text}\n")
  set(files "")
  set(libraries "")
  foreach(lib ${C_LIBRARIES})
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
        list(APPEND files $<TARGET_FILE:${lib}>)
        list(APPEND libraries ${lib})
      endif()
    endif()
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/link_wraps.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${LINK_WRAPS_SCRIPT} --nm ${CMAKE_NM}
            --wraps ${list_file} --stamp ${stamp} ${files}
    DEPENDS ${LINK_WRAPS_SCRIPT} ${list_file} ${libraries}
    COMMENT "Checking that every wrapped symbol exists"
    VERBATIM)
  add_custom_target(link_wraps_check DEPENDS ${stamp})
endfunction()
