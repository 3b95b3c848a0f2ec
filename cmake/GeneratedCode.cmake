# Build-time generation of native code from a built guest program.
#
#   ashgrove_generated_sources(<program> FUNCTIONS <list> [TABLE <name>]
#                              [INSTALL_SYMBOLS] OUT <var>)
#     runs the generator over ${ASHGROVE_ROM_DIR}/<program>.gba (with its
#     .sym) for the functions in <list>, and puts the generated sources in
#     <var>. TABLE names the dispatch table (default g_rom_dispatch_table);
#     INSTALL_SYMBOLS installs the function names as the code symbol table
#     at program start.
#   ashgrove_generated_test(<target> <program> FUNCTIONS <list> SOURCES <files...>
#                           [DEFINITIONS <defs...>])
#     a test program of <files...> linked with the generated code of
#     <program>, whose table is g_<program>_dispatch_table (its names
#     installed as the code symbol table); DEFINITIONS are
#     compile definitions for both (for example to route runtime calls of the
#     generated code to a test's own stand-ins).
# Call both from the folder that builds the guest programs (tests/).
if(NOT TARGET ashgrove_gen_functions)
  add_executable(ashgrove_gen_functions ${CMAKE_SOURCE_DIR}/src/armv4t/gen_tool/gen_functions.cpp)
  target_link_libraries(ashgrove_gen_functions PRIVATE armv4t)
endif()

function(ashgrove_generated_sources program)
  cmake_parse_arguments(GEN "INSTALL_SYMBOLS" "FUNCTIONS;TABLE;OUT" "" ${ARGN})
  if(NOT GEN_TABLE)
    set(GEN_TABLE g_rom_dispatch_table)
  endif()
  set(install 0)
  if(GEN_INSTALL_SYMBOLS)
    set(install 1)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/${program})
  set(outputs ${dir}/${program}_functions.cpp ${dir}/${program}_table.cpp)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ashgrove_gen_functions --rom ${ASHGROVE_ROM_DIR}/${program}.gba --symbols ${ASHGROVE_ROM_DIR}/${program}.sym
            --functions ${GEN_FUNCTIONS} --out-dir ${dir} --name ${program} --table ${GEN_TABLE}
            --install-symbols ${install}
    DEPENDS ashgrove_gen_functions ${ASHGROVE_ROM_DIR}/${program}.gba ${GEN_FUNCTIONS}
    COMMENT "Generating native code for ${program}.gba"
    VERBATIM)
  # Register operands compute their shifter carry whether or not the
  # instruction sets flags, so unused carries are normal in generated text.
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS -Wno-unused-but-set-variable)
  set(${GEN_OUT} ${outputs} PARENT_SCOPE)
endfunction()

function(ashgrove_generated_test target program)
  cmake_parse_arguments(T "" "FUNCTIONS" "SOURCES;DEFINITIONS" ${ARGN})
  ashgrove_generated_sources(${program} FUNCTIONS ${T_FUNCTIONS} TABLE g_${program}_dispatch_table
                             INSTALL_SYMBOLS OUT generated)
  add_executable(${target} ${T_SOURCES} ${generated})
  target_link_libraries(${target} PRIVATE test_support GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${T_DEFINITIONS})
  endif()
  add_dependencies(${target} gba_roms)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
