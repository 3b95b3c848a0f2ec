# The setup screen's and the licences page's two fonts, compiled into the
# program as byte arrays (desktop/compiled_fonts.h). Debian's
# fonts-roboto-unhinted provides them (scripts/deps.sh installs it).
set(ASHGROVE_FONT_DIR "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF" CACHE PATH
    "Folder holding Roboto-Regular.ttf and Roboto-Bold.ttf")

function(ashgrove_compiled_fonts target)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/fonts)
  set(sources)
  foreach(pair "Roboto-Regular.ttf;g_font_roboto_regular" "Roboto-Bold.ttf;g_font_roboto_bold")
    list(GET pair 0 file)
    list(GET pair 1 symbol)
    set(in ${ASHGROVE_FONT_DIR}/${file})
    if(NOT EXISTS ${in})
      message(FATAL_ERROR "font ${in} is missing: install fonts-roboto-unhinted (scripts/deps.sh)")
    endif()
    set(out ${out_dir}/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DNAME=${symbol} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBinary.cmake
      DEPENDS ${in} ${CMAKE_SOURCE_DIR}/cmake/EmbedBinary.cmake
      COMMENT "Compiling in the font ${file}"
      VERBATIM)
    list(APPEND sources ${out})
  endforeach()
  target_sources(${target} PRIVATE ${sources})
endfunction()
