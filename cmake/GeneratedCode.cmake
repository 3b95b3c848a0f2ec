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
#     runs the function finder over <image> (made by the build, our own test
#     programs) from the seeds (the cartridge entry when none) and writes
#     the functions in <n> shards (default 1) into
#     ${CMAKE_BINARY_DIR}/generated/<name>;
#     INSTALL installs the symbol rows and static code ranges at start-up.
#     HOOK_EVERY_FUNCTION gives every game function found the function-hook
#     check at its entry (what the release programs run: their hooks sit at
#     entries no search can mark).
#     BIOS_SEEDS are seed fragments for the BIOS search (the vectors when none).
#     <var> gets the sources; <var>_LIST the function listing.
#     The table unit records the cartridge image's SHA-1 as <table>_sha1;
#     the runtime dispatches the game code only for that image, and runs any
#     other through the interpreter.
#     With BIOS the table unit also records the image's SHA-1 as
#     g_bios_dispatch_table_sha1; the runtime runs that BIOS code only with
#     the same image and otherwise sends BIOS PCs to the interpreter bridge.
#     The release programs pass the player's own image given at configure
#     time (-DASHGROVE_BIOS=/path/to/bios.bin, src/programs); without it
#     they carry no recompiled BIOS and run it through the interpreter bridge.
#   ashgrove_cartridge_sources(<name> ROM <image> OUT <var> [SEEDS <files...>]
#                              [BIOS <image>] [TABLE <name>] [INSTALL]
#                              [HOOK_EVERY_FUNCTION] [ALU_IMMEDIATES <pcs...>])
#     the same for an image given at configure time (a player's cartridge):
#     the generator runs while the build is configured and writes shards of
#     about ASHGROVE_SHARD_BYTES of text each, as many as the code needs, so
#     that no compile needs more than about a gigabyte; <var> gets the
#     sources it listed. It runs again when the image, a seed list, the BIOS
#     or the generator's sources change (the build configures itself anew
#     first). Compile the sources in the job pool of
#     ashgrove_generated_code_pool.
# How generated code is compiled, whatever the build type: the optimisation
# level chosen by measurement (README, "Building from a cartridge"), and no
# warnings for the temporaries that some forms leave unused (register
# operands compute their shifter carry whether or not the instruction sets
# flags, stores with an offset and no write-back name their final address
# anyway).
set(ASHGROVE_GENERATED_OPTIMIZATION "-O2" CACHE STRING "Optimisation options of the generated code's compiles")
separate_arguments(optimization UNIX_COMMAND "${ASHGROVE_GENERATED_OPTIMIZATION}")
# GCC's straight-line vectoriser packs the scattered register values of a
# trace record or a run's start into vector registers lane by lane, which
# takes more instructions than the plain loads and stores it replaces.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND optimization -fno-tree-slp-vectorize)
endif()
set(ASHGROVE_GENERATED_COMPILE_OPTIONS ${optimization} -Wno-unused-but-set-variable -Wno-unused-variable)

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
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "${ASHGROVE_GENERATED_COMPILE_OPTIONS}")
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

# The generator's search arguments of ashgrove_found_sources and
# ashgrove_cartridge_sources (their GEN_ options): appended to <args>, the
# files they name to <files>.
macro(ashgrove_search_arguments args files)
  if(GEN_SYMBOLS)
    list(APPEND ${args} --symbols ${GEN_SYMBOLS})
    list(APPEND ${files} ${GEN_SYMBOLS})
  endif()
  foreach(seed ${GEN_SEEDS})
    list(APPEND ${args} --seeds ${seed})
    list(APPEND ${files} ${seed})
  endforeach()
  if(GEN_BIOS)
    list(APPEND ${args} --bios ${GEN_BIOS})
    list(APPEND ${files} ${GEN_BIOS})
    foreach(seed ${GEN_BIOS_SEEDS})
      list(APPEND ${args} --bios-seeds ${seed})
      list(APPEND ${files} ${seed})
    endforeach()
  endif()
  if(GEN_INSTALL)
    list(APPEND ${args} --install-symbols 1 --install-code-ranges 1)
  endif()
  if(GEN_HOOK_EVERY_FUNCTION)
    list(APPEND ${args} --hook-every-function 1)
  endif()
  foreach(pc ${GEN_ALU_IMMEDIATES})
    list(APPEND ${args} --alu-immediate ${pc})
  endforeach()
endmacro()

function(ashgrove_found_sources name)
  cmake_parse_arguments(GEN "INSTALL;HOOK_EVERY_FUNCTION" "ROM;SYMBOLS;BIOS;TABLE;SHARDS;OUT"
                        "SEEDS;BIOS_SEEDS;DEPENDS;ALU_IMMEDIATES" ${ARGN})
  if(NOT GEN_TABLE)
    set(GEN_TABLE g_rom_dispatch_table)
  endif()
  if(NOT GEN_SHARDS)
    set(GEN_SHARDS 1)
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
  ashgrove_search_arguments(args deps)
  add_custom_command(
    OUTPUT ${outputs} ${dir}/${name}_functions.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ashgrove_gen ${args}
    DEPENDS ${deps}
    COMMENT "Finding and generating the native code of ${name}"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "${ASHGROVE_GENERATED_COMPILE_OPTIONS}")
  set(${GEN_OUT} ${outputs} PARENT_SCOPE)
  set(${GEN_OUT}_LIST ${dir}/${name}_functions.txt PARENT_SCOPE)
endfunction()

# The job pool generated_code: one compile of generated code per 1.5 GiB of
# the machine's memory, at most one per core (a shard needs up to about a
# gigabyte, and the rest of the build runs beside it), so that a build with
# any job count cannot run the machine out of memory.
# ASHGROVE_GENERATED_JOBS (when not 0) sets the size instead.
set(ASHGROVE_GENERATED_JOBS 0 CACHE STRING "Concurrent compiles of generated code (0: from the machine's memory)")
function(ashgrove_generated_code_pool target)
  get_property(pools GLOBAL PROPERTY JOB_POOLS)
  if(NOT pools MATCHES "generated_code=")
    set(jobs ${ASHGROVE_GENERATED_JOBS})
    if(NOT jobs GREATER 0)
      cmake_host_system_information(RESULT memory QUERY TOTAL_PHYSICAL_MEMORY)
      cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
      math(EXPR jobs "${memory} / 1536")
      if(jobs GREATER cores)
        set(jobs ${cores})
      endif()
      if(jobs LESS 1)
        set(jobs 1)
      endif()
    endif()
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS generated_code=${jobs})
    message(STATUS "Generated code: up to ${jobs} compiles at once")
  endif()
  set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE generated_code)
endfunction()

# Bytes of text per shard of a cartridge's generated code: about 700 MB of
# compiler memory at the most.
set(ASHGROVE_SHARD_BYTES 4000000 CACHE STRING "Bytes of generated text per source file of a cartridge's code")

# The generator built while the build is configured (src/armv4t/gen_tool),
# for ashgrove_cartridge_sources: sets the global property
# ASHGROVE_CONFIGURE_GEN to its path.
function(ashgrove_configure_generator)
  get_property(tool GLOBAL PROPERTY ASHGROVE_CONFIGURE_GEN)
  if(tool)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/gen_tool)
  set(args -S ${CMAKE_SOURCE_DIR}/src/armv4t/gen_tool -B ${dir} -G ${CMAKE_GENERATOR}
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
           -DASHGROVE_SOURCE_DIR=${CMAKE_SOURCE_DIR})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} OUTPUT_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} OUTPUT_QUIET RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not build the code generator in ${dir}")
  endif()
  # Any change to the generator configures the build anew, and with it
  # regenerates what it wrote.
  file(GLOB tool_sources ${CMAKE_SOURCE_DIR}/src/armv4t/*.cpp ${CMAKE_SOURCE_DIR}/src/armv4t/*.h
       ${CMAKE_SOURCE_DIR}/src/armv4t/gen_tool/* ${CMAKE_SOURCE_DIR}/src/console/sha1.*)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tool_sources})
  set_property(GLOBAL PROPERTY ASHGROVE_CONFIGURE_GEN ${dir}/ashgrove_gen)
endfunction()

function(ashgrove_cartridge_sources name)
  cmake_parse_arguments(GEN "INSTALL;HOOK_EVERY_FUNCTION" "ROM;BIOS;TABLE;OUT" "SEEDS;ALU_IMMEDIATES" ${ARGN})
  if(NOT GEN_TABLE)
    set(GEN_TABLE g_rom_dispatch_table)
  endif()
  set(GEN_SYMBOLS)
  set(GEN_BIOS_SEEDS)
  ashgrove_configure_generator()
  get_property(tool GLOBAL PROPERTY ASHGROVE_CONFIGURE_GEN)
  set(dir ${CMAKE_BINARY_DIR}/generated/${name})
  set(args --rom ${GEN_ROM} --out-dir ${dir} --name ${name} --table ${GEN_TABLE} --shard-bytes ${ASHGROVE_SHARD_BYTES})
  set(inputs ${GEN_ROM})
  ashgrove_search_arguments(args inputs)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})

  # What the last run was given: the generator itself, its inputs and its
  # arguments. The same again writes nothing.
  file(SHA256 ${tool} key)
  foreach(input ${inputs})
    file(SHA256 ${input} digest)
    string(APPEND key " ${digest}")
  endforeach()
  string(APPEND key " ${args}")
  set(stamp ${dir}/${name}_generated.stamp)
  set(manifest ${dir}/${name}_sources.txt)
  set(last "")
  if(EXISTS ${stamp} AND EXISTS ${manifest})
    file(READ ${stamp} last)
  endif()
  if(NOT last STREQUAL key)
    file(MAKE_DIRECTORY ${dir})
    file(REMOVE ${stamp})
    message(STATUS "Generating the native code of ${name} from ${GEN_ROM}")
    execute_process(COMMAND ${tool} ${args} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the code generator failed on ${GEN_ROM}")
    endif()
    file(WRITE ${stamp} "${key}")
  endif()
  file(STRINGS ${manifest} files)
  set(outputs)
  foreach(f ${files})
    list(APPEND outputs ${dir}/${f})
  endforeach()
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "${ASHGROVE_GENERATED_COMPILE_OPTIONS}")
  set(${GEN_OUT} ${outputs} PARENT_SCOPE)
endfunction()
