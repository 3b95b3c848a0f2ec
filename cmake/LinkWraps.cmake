# link_wraps(TARGETS t... SYMBOLS s...): links each existing target of
# TARGETS with -Wl,--wrap for every symbol of SYMBOLS, so that a test's
# __wrap_<symbol> stands in for the real routine (still reachable as
# __real_<symbol>).
#
# A wrap can stop intercepting without a word and leave the real code
# running inside the test: when the name no longer exists (a routine
# renamed, or re-signed so that its mangled name changed), and when nothing
# outside the object that defines it refers to it any more (its callers now
# reach it through a table of calls, or the definer is its only caller),
# since --wrap rewrites only references between objects. So before each
# wrapped target links, cmake/check_link_wraps.py looks at the target's own
# objects and the static libraries it links, and fails the link, naming the
# target and the symbol, unless every wrapped name is defined there and
# referred to from an object that does not define it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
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
      endforeach()
      get_target_property(known ${t} LINK_WRAPS_SYMBOLS)
      set_property(TARGET ${t} APPEND PROPERTY LINK_WRAPS_SYMBOLS ${W_SYMBOLS})
      if(NOT known)
        # Once per target; its list (wraps and libraries) is written by
        # link_wraps_check once every target's links are known.
        set_property(GLOBAL APPEND PROPERTY LINK_WRAPS_TARGETS ${t})
        add_custom_command(TARGET ${t} PRE_LINK
          COMMAND ${Python3_EXECUTABLE} ${LINK_WRAPS_SCRIPT} --nm ${CMAKE_NM} --target ${t}
                  --list ${CMAKE_BINARY_DIR}/link_wraps/${t}.txt $<TARGET_OBJECTS:${t}>
          COMMENT "Checking that the wraps of ${t} intercept"
          VERBATIM COMMAND_EXPAND_LISTS)
      endif()
    endif()
  endforeach()
endfunction()

# The project's static libraries that `target` links, directly or through
# other libraries (interface libraries followed, imported ones left out:
# the wrapped routines are the project's). A library chosen per program
# (a generator expression that picks one of several) counts as each
# library it may pick.
function(link_wraps_static_libraries target out)
  set(found "")
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  while(pending)
    list(POP_FRONT pending item)
    # Items linked from another folder come between "::@(<folder>)" and
    # "::@" markers; a library linked with a feature or privately is the
    # name inside the generator expression.
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item MATCHES "^\\$<LINK_LIBRARY:[^,>]+,(.+)>$")
      string(REPLACE "," ";" inner "${CMAKE_MATCH_1}")
      list(PREPEND pending ${inner})
      continue()
    elseif(item MATCHES "^\\$<")
      # Every word of the expression that names a target.
      string(REGEX MATCHALL "[^$<>:,;]+" words "${item}")
      list(PREPEND pending ${words})
      continue()
    endif()
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(imported OR NOT (type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY"))
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${item})
    endif()
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# link_wraps_check(): writes each wrapped target's list for the check: its
# wraps and the files of the static libraries it links. Call it once, after
# every link_wraps and every target_link_libraries of a wrapped target.
function(link_wraps_check)
  get_property(targets GLOBAL PROPERTY LINK_WRAPS_TARGETS)
  foreach(t ${targets})
    get_target_property(symbols ${t} LINK_WRAPS_SYMBOLS)
    link_wraps_static_libraries(${t} libraries)
    set(text "")
    foreach(symbol ${symbols})
      string(APPEND text "wrap ${symbol}\n")
    endforeach()
    foreach(lib ${libraries})
      string(APPEND text "library $<TARGET_FILE:${lib}>\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/link_wraps/${t}.txt CONTENT "${text}")
  endforeach()
endfunction()
