# Folder libraries: every .cpp/.c of a folder goes into one static library.
# A folder with no sources yet is skipped, so the tree builds while it grows.
set(ASHGROVE_LIBRARIES "" CACHE INTERNAL "")

function(ashgrove_folder_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set(ASHGROVE_LIBRARIES ${ASHGROVE_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# Every folder library may call every other one; `ashgrove_all` is what
# programs, tests and benchmarks link.
function(ashgrove_link_folder_libraries)
  add_library(ashgrove_all INTERFACE)
  target_include_directories(ashgrove_all INTERFACE ${CMAKE_SOURCE_DIR}/src)
  foreach(lib ${ASHGROVE_LIBRARIES})
    foreach(other ${ASHGROVE_LIBRARIES})
      if(NOT lib STREQUAL other)
        target_link_libraries(${lib} PUBLIC ${other})
      endif()
    endforeach()
  endforeach()
  target_link_libraries(ashgrove_all INTERFACE ${ASHGROVE_LIBRARIES} Threads::Threads ${CMAKE_DL_LIBS})
endfunction()
