# Build-time generation of native code from a guest program or a cartridge
# image with the offline code generator (src/armv4t/gen_tool/ashgrove_gen.cpp).
#
#   ashgrove_generated_sources(<program> FUNCTIONS <list> [TABLE <name>]
#                              [INSTALL_SYMBOLS] [ALU_IMMEDIATES <pcs...>] OUT <var>)
#     runs the generator over ${ASHGROVE_ROM_DIR}/<program>.gba (with its
#     .sym) for the functions in <list>, and puts the generated sources in
#     <var>. TABLE names the dispatch table (default g_rom_dispatch_table);
#     INSTALL_SYMBOLS installs the function names as the code symbol table
#     at program start. ALU_IMMEDIATES lists Thumb ALU instructions (numbers
#     or symbols) whose immediate the generated code reads through the
#     runtime's override hook (ashgrove_found_sources takes them too).
#   ashgrove_generated_test(<target> <program> FUNCTIONS <list> SOURCES <files...>
#                           [DEFINITIONS <defs...>] [ALU_IMMEDIATES <pcs...>])
#     a test program of <files...> linked with the generated code of
#     <program>, whose table is g_<program>_dispatch_table (its names
#     installed as the code symbol table); DEFINITIONS are
#     compile definitions for both (for example to route runtime calls of the
#     generated code to a test's own stand-ins).
#   ashgrove_found_sources(<name> ROM <image> OUT <var> [SYMBOLS <sym>]
#                          [SEEDS <files...>] [BIOS <image>] [BIOS_SEEDS <files...>]
#                          [TABLE <name>]
#                          [SHARDS <n>] [INSTALL] [HOOK_EVERY_FUNCTION] [DEPENDS <files...>])
#     runs the function finder over <image> from the seeds (the cartridge
#     entry when none) and writes the functions in <n> shards (default: one
#     per 64 KiB of image, at most 256) into ${CMAKE_BINARY_DIR}/generated/<name>;
#     INSTALL installs the symbol rows and static code ranges at start-up.
#     HOOK_EVERY_FUNCTION gives every game function found the function-hook
#     check at its entry (what the release programs run: their hooks sit at
#     entries no search can mark).
#     BIOS_SEEDS are seed fragments for the BIOS search (the vectors when none).
#     <var> gets the sources; <var>_LIST the function listing.
#     With BIOS the table unit also records the image's SHA-1 as
#     g_bios_dispatch_table_sha1; the runtime runs that BIOS code only with
#     the same image and otherwise sends BIOS PCs to the interpreter bridge.
#     The release programs pass the player's own image given at configure
#     time (-DASHGROVE_BIOS=/path/to/bios.bin, src/programs); without it
#     they carry no recompiled BIOS and run it through the interpreter bridge.
if(NOT TARGET ashgrove_gen)
  add_executable(ashgrove_gen ${CMAKE_SOURCE_DIR}/src/armv4t/gen_tool/ashgrove_gen.cpp)
  target_link_libraries(ashgrove_gen PRIVATE armv4t)
endif()

function(ashgrove_generated_sources program)
  cmake_parse_arguments(GEN "INSTALL_SYMBOLS" "FUNCTIONS;TABLE;OUT" "ALU_IMMEDIATES" ${ARGN})
  if(NOT GEN_TABLE)
    set(GEN_TABLE g_rom_dispatch_table)
  endif()
  set(install 0)
  if(GEN_INSTALL_SYMBOLS)
    set(install 1)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/${program})
  set(outputs ${dir}/${program}_functions.cpp ${dir}/${program}_table.cpp)
  set(immediates)
  foreach(pc ${GEN_ALU_IMMEDIATES})
    list(APPEND immediates --alu-immediate ${pc})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs} ${dir}/${program}_functions.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ashgrove_gen --rom ${ASHGROVE_ROM_DIR}/${program}.gba --symbols ${ASHGROVE_ROM_DIR}/${program}.sym
            --functions ${GEN_FUNCTIONS} --out-dir ${dir} --name ${program} --table ${GEN_TABLE}
            --install-symbols ${install} ${immediates}
    DEPENDS ashgrove_gen ${ASHGROVE_ROM_DIR}/${program}.gba ${GEN_FUNCTIONS}
    COMMENT "Generating native code for ${program}.gba"
    VERBATIM)
  # Register operands compute their shifter carry whether or not the
  # instruction sets flags, and stores with an offset and no write-back name
  # their final address anyway: unused temporaries are normal in generated text.
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "-Wno-unused-but-set-variable;-Wno-unused-variable")
  set(${GEN_OUT} ${outputs} PARENT_SCOPE)
endfunction()

function(ashgrove_generated_test target program)
  cmake_parse_arguments(T "" "FUNCTIONS" "SOURCES;DEFINITIONS;ALU_IMMEDIATES" ${ARGN})
  ashgrove_generated_sources(${program} FUNCTIONS ${T_FUNCTIONS} TABLE g_${program}_dispatch_table
                             INSTALL_SYMBOLS ALU_IMMEDIATES ${T_ALU_IMMEDIATES} OUT generated)
  add_executable(${target} ${T_SOURCES} ${generated})
  target_link_libraries(${target} PRIVATE test_support GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${T_DEFINITIONS})
  endif()
  add_dependencies(${target} gba_roms)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

function(ashgrove_found_sources name)
  cmake_parse_arguments(GEN "INSTALL;HOOK_EVERY_FUNCTION" "ROM;SYMBOLS;BIOS;TABLE;SHARDS;OUT"
                        "SEEDS;BIOS_SEEDS;DEPENDS;ALU_IMMEDIATES" ${ARGN})
  if(NOT GEN_TABLE)
    set(GEN_TABLE g_rom_dispatch_table)
  endif()
  if(NOT GEN_SHARDS)
    set(GEN_SHARDS 1)
    if(EXISTS ${GEN_ROM})
      file(SIZE ${GEN_ROM} size)
      math(EXPR GEN_SHARDS "${size} / 65536")
      if(GEN_SHARDS LESS 1)
        set(GEN_SHARDS 1)
      elseif(GEN_SHARDS GREATER 256)
        set(GEN_SHARDS 256)
      endif()
    endif()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/${name})
  set(outputs ${dir}/${name}_table.cpp)
  if(GEN_SHARDS EQUAL 1)
    list(APPEND outputs ${dir}/${name}_functions.cpp)
  else()
    math(EXPR last "${GEN_SHARDS} - 1")
    foreach(i RANGE ${last})
      if(i LESS 10)
        list(APPEND outputs ${dir}/${name}_functions_0${i}.cpp)
      else()
        list(APPEND outputs ${dir}/${name}_functions_${i}.cpp)
      endif()
    endforeach()
  endif()
  set(args --rom ${GEN_ROM} --out-dir ${dir} --name ${name} --table ${GEN_TABLE} --shards ${GEN_SHARDS})
  set(deps ashgrove_gen ${GEN_ROM} ${GEN_DEPENDS})
  if(GEN_SYMBOLS)
    list(APPEND args --symbols ${GEN_SYMBOLS})
    list(APPEND deps ${GEN_SYMBOLS})
  endif()
  foreach(seed ${GEN_SEEDS})
    list(APPEND args --seeds ${seed})
    list(APPEND deps ${seed})
  endforeach()
  if(GEN_BIOS)
    list(APPEND args --bios ${GEN_BIOS})
    list(APPEND deps ${GEN_BIOS})
    foreach(seed ${GEN_BIOS_SEEDS})
      list(APPEND args --bios-seeds ${seed})
      list(APPEND deps ${seed})
    endforeach()
  endif()
  if(GEN_INSTALL)
    list(APPEND args --install-symbols 1 --install-code-ranges 1)
  endif()
  if(GEN_HOOK_EVERY_FUNCTION)
    list(APPEND args --hook-every-function 1)
  endif()
  foreach(pc ${GEN_ALU_IMMEDIATES})
    list(APPEND args --alu-immediate ${pc})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs} ${dir}/${name}_functions.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ashgrove_gen ${args}
    DEPENDS ${deps}
    COMMENT "Finding and generating the native code of ${name}"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "-Wno-unused-but-set-variable;-Wno-unused-variable")
  set(${GEN_OUT} ${outputs} PARENT_SCOPE)
  set(${GEN_OUT}_LIST ${dir}/${name}_functions.txt PARENT_SCOPE)
endfunction()
