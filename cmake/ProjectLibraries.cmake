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

# The game layer: every source under src/zan (one folder per subsystem) goes
# into two libraries, zan_usa and zan_jp, that differ only in the release
# they are compiled for (ASHGROVE_RELEASE_USA / ASHGROVE_RELEASE_JP). They sit
# on top of the folder libraries; the folder libraries that call back into
# the game layer link ashgrove_game_layer, which is the release's library
# that the program being linked names (the USA one when it names none). So
# the game layer joins the folder libraries' cycle, and the link line
# repeats it with them.
function(ashgrove_game_layer_libraries dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  # The map-extension table is a text file in the tree, compiled in as the
  # byte array g_map_extension_text (the same text in both releases).
  set(ext_in ${CMAKE_SOURCE_DIR}/${dir}/settings/map_extensions.txt)
  if(EXISTS ${ext_in})
    set(ext_out ${CMAKE_BINARY_DIR}/generated/zan/g_map_extension_text.cpp)
    add_custom_command(
      OUTPUT ${ext_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/zan
      COMMAND ${CMAKE_COMMAND} -DIN=${ext_in} -DOUT=${ext_out} -DNAME=g_map_extension_text
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBinary.cmake
      DEPENDS ${ext_in} ${CMAKE_SOURCE_DIR}/cmake/EmbedBinary.cmake
      COMMENT "Compiling in the map-extension table"
      VERBATIM)
    list(APPEND sources ${ext_out})
  endif()
  # The tile-edit table likewise, as g_tile_edit_table_text.
  set(tile_in ${CMAKE_SOURCE_DIR}/${dir}/settings/tile_edit_table.txt)
  if(EXISTS ${tile_in})
    set(tile_out ${CMAKE_BINARY_DIR}/generated/zan/g_tile_edit_table_text.cpp)
    add_custom_command(
      OUTPUT ${tile_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/zan
      COMMAND ${CMAKE_COMMAND} -DIN=${tile_in} -DOUT=${tile_out} -DNAME=g_tile_edit_table_text
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBinary.cmake
      DEPENDS ${tile_in} ${CMAKE_SOURCE_DIR}/cmake/EmbedBinary.cmake
      COMMENT "Compiling in the tile-edit table"
      VERBATIM)
    list(APPEND sources ${tile_out})
  endif()
  foreach(release usa jp)
    string(TOUPPER ${release} upper)
    if(sources)
      add_library(zan_${release} STATIC ${sources})
      target_link_libraries(zan_${release} PUBLIC ashgrove_all)
      target_compile_definitions(zan_${release} PUBLIC ASHGROVE_RELEASE_${upper}=1)
    else()
      add_library(zan_${release} INTERFACE)
      target_link_libraries(zan_${release} INTERFACE ashgrove_all)
      target_compile_definitions(zan_${release} INTERFACE ASHGROVE_RELEASE_${upper}=1)
    endif()
  endforeach()
  # Link only: the folder libraries are compiled for no release.
  add_library(ashgrove_game_layer INTERFACE)
  set_property(TARGET ashgrove_game_layer PROPERTY INTERFACE_LINK_LIBRARIES
               "$<LINK_ONLY:$<IF:$<IN_LIST:zan_jp,$<TARGET_PROPERTY:LINK_LIBRARIES>>,zan_jp,zan_usa>>")
endfunction()
