# library_links_check(): fails the build when an object of one of the
# project's static libraries refers to a name defined only in project
# libraries that the first one does not link, directly or through what it
# links. Such a reference links only while each program's link line happens
# to name the defining library after it, and breaks in the next build type
# or program where it does not. cmake/check_library_links.py reads the
# libraries' symbols (nm, once each time one of them is built) and names
# the library, the object and the symbol of every such reference. Call it
# once, after every library's target_link_libraries.
include(LinkWraps)
set(LIBRARY_LINKS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_library_links.py CACHE INTERNAL "")

function(library_links_check)
  # Every static library of the project, in every folder.
  set(libraries "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND libraries ${t})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()

  set(text "")
  foreach(lib ${libraries})
    string(APPEND text "library ${lib} $<TARGET_FILE:${lib}>\n")
    link_wraps_static_libraries(${lib} linked)
    foreach(other ${linked})
      string(APPEND text "links ${lib} ${other}\n")
    endforeach()
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/library_links)
  file(GENERATE OUTPUT ${dir}/libraries.txt CONTENT "${text}")
  add_custom_command(
    OUTPUT ${dir}/checked
    COMMAND ${Python3_EXECUTABLE} ${LIBRARY_LINKS_SCRIPT} --nm ${CMAKE_NM} --list ${dir}/libraries.txt
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/checked
    DEPENDS ${libraries} ${dir}/libraries.txt ${LIBRARY_LINKS_SCRIPT}
    COMMENT "Checking that every library links what its objects call"
    VERBATIM)
  add_custom_target(library_links ALL DEPENDS ${dir}/checked)
endfunction()
