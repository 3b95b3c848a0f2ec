# Guest test programs: every tests/roms/<name>.s, .S or .c becomes
# ${ASHGROVE_ROM_DIR}/<name>.gba with a valid cartridge header, plus the ELF,
# a symbol list (<name>.sym, `nm` format) and a disassembly listing (<name>.lst).
# A program made of several files names the others in a first-line comment:
#   @ sources: other.s more.c
# A line "@ no-header" keeps the image as linked (no cartridge header), for
# images that are not cartridges, such as the stand-in BIOS.
find_program(ARM_GCC arm-none-eabi-gcc REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_program(ARM_NM arm-none-eabi-nm REQUIRED)
find_program(ARM_OBJDUMP arm-none-eabi-objdump REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ASHGROVE_ROM_DIR ${CMAKE_BINARY_DIR}/roms)
set(GBA_ROM_SRC ${CMAKE_SOURCE_DIR}/tests/roms)

function(add_gba_rom name)
  cmake_parse_arguments(ROM "NO_HEADER" "CODE;LINKER_SCRIPT" "SOURCES" ${ARGN})
  if(NOT ROM_CODE)
    set(ROM_CODE "ATST")
  endif()
  if(NOT ROM_LINKER_SCRIPT)
    set(ROM_LINKER_SCRIPT ${GBA_ROM_SRC}/gba.ld)
  endif()
  set(elf ${ASHGROVE_ROM_DIR}/${name}.elf)
  set(raw ${ASHGROVE_ROM_DIR}/${name}.raw)
  set(gba ${ASHGROVE_ROM_DIR}/${name}.gba)
  set(sym ${ASHGROVE_ROM_DIR}/${name}.sym)
  set(lst ${ASHGROVE_ROM_DIR}/${name}.lst)
  if(ROM_NO_HEADER)
    set(finish ${CMAKE_COMMAND} -E copy ${raw} ${gba})
  else()
    set(finish ${Python3_EXECUTABLE} ${GBA_ROM_SRC}/make_header.py ${raw} ${gba} --title ${name} --code ${ROM_CODE})
  endif()
  # Every program may include the folder's shared pieces (header.inc and the like).
  file(GLOB rom_includes CONFIGURE_DEPENDS ${GBA_ROM_SRC}/*.inc)
  add_custom_command(
    OUTPUT ${gba} ${elf} ${sym} ${lst}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ASHGROVE_ROM_DIR}
    COMMAND ${ARM_GCC} -mcpu=arm7tdmi -marm -mthumb-interwork -nostdlib -nostartfiles
            -ffreestanding -O2 -I${GBA_ROM_SRC} -T ${ROM_LINKER_SCRIPT} -Wl,--no-warn-rwx-segments
            -o ${elf} ${ROM_SOURCES} -lgcc
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${raw}
    COMMAND ${finish}
    COMMAND ${ARM_NM} -n ${elf} > ${sym}
    COMMAND ${ARM_OBJDUMP} -d ${elf} > ${lst}
    DEPENDS ${ROM_SOURCES} ${ROM_LINKER_SCRIPT} ${GBA_ROM_SRC}/make_header.py ${rom_includes}
    COMMENT "Building guest program ${name}.gba"
    VERBATIM)
  add_custom_target(rom_${name} DEPENDS ${gba})
  add_dependencies(gba_roms rom_${name})
endfunction()

function(add_all_gba_roms)
  add_custom_target(gba_roms ALL)
  file(GLOB entries CONFIGURE_DEPENDS ${GBA_ROM_SRC}/*.s ${GBA_ROM_SRC}/*.S ${GBA_ROM_SRC}/*.c)
  foreach(src ${entries})
    get_filename_component(name ${src} NAME_WE)
    # Files named part_*.s are pieces of a larger program, not programs.
    if(name MATCHES "^part_")
      continue()
    endif()
    file(STRINGS ${src} first LIMIT_COUNT 1)
    set(sources ${src})
    if(first MATCHES "sources:(.*)$")
      separate_arguments(extra UNIX_COMMAND "${CMAKE_MATCH_1}")
      foreach(e ${extra})
        list(APPEND sources ${GBA_ROM_SRC}/${e})
      endforeach()
    endif()
    set(code "ATST")
    file(STRINGS ${src} codeline REGEX "game-code:")
    if(codeline MATCHES "game-code: *([A-Z0-9]+)")
      set(code ${CMAKE_MATCH_1})
    endif()
    set(ld ${GBA_ROM_SRC}/gba.ld)
    file(STRINGS ${src} ldline REGEX "linker-script:")
    if(ldline MATCHES "linker-script: *([A-Za-z0-9_.]+)")
      set(ld ${GBA_ROM_SRC}/${CMAKE_MATCH_1})
    endif()
    file(STRINGS ${src} noheader REGEX "^@ *no-header")
    set(header_switch)
    if(noheader)
      set(header_switch NO_HEADER)
    endif()
    add_gba_rom(${name} SOURCES ${sources} CODE ${code} LINKER_SCRIPT ${ld} ${header_switch})
  endforeach()
endfunction()
