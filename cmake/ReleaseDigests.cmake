# The digests of the cartridge images the two release programs are built
# for: the SHA-1 the setup screen and the run identify a release's image by,
# and the MD5 the achievement service knows the USA release by. They reach
# the programs through one generated header (release_digests.h, read by
# src/programs/release_digests.cpp).
#
#   ashgrove_release_digests(OUT <header> [ROM_USA <image>] [ROM_JP <image>]
#                            [SHA1_USA <hex>] [SHA1_JP <hex>] [MD5 <hex>]
#                            [STAMP_DIR <folder>])
#     A release's SHA-1 is SHA1_<release> when given, else that of its image,
#     else empty (the build then recognises no image of that release). The
#     MD5 is MD5 when given, else that of the USA image, else empty.
#     STAMP_DIR receives <release>_image.sha1, the digest of each image
#     given, rewritten only when it changes: the generated code of a release
#     depends on it, so a configure that changes the image rebuilds it even
#     when the new file is older than the old one.
#
# Configure (the top CMakeLists) calls it with the options below. The tests
# run the same code in script mode for a cartridge the build assembles:
#   cmake -DOUT=<header> -DROM_USA=<image> [-DROM_JP=...] [-DSHA1_USA=...]
#         [-DSHA1_JP=...] [-DMD5=...] [-DSTAMP_DIR=...] -P cmake/ReleaseDigests.cmake

# A digest text: lowercased, checked for its length and its digits.
function(ashgrove_checked_digest out text digits what)
  string(TOLOWER "${text}" lower)
  string(LENGTH "${lower}" length)
  if(NOT length EQUAL digits OR NOT lower MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${what} must be ${digits} hexadecimal digits, not \"${text}\"")
  endif()
  set(${out} ${lower} PARENT_SCOPE)
endfunction()

# Writes `content` to `path` only when it differs from what is there, so that
# what depends on the file is rebuilt only for a real change.
function(ashgrove_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

function(ashgrove_release_digests)
  cmake_parse_arguments(D "" "OUT;ROM_USA;ROM_JP;SHA1_USA;SHA1_JP;MD5;STAMP_DIR" "" ${ARGN})
  foreach(release USA JP)
    set(image "${D_ROM_${release}}")
    set(image_sha1 "")
    if(image)
      if(NOT EXISTS "${image}" OR IS_DIRECTORY "${image}")
        message(FATAL_ERROR "ASHGROVE_ROM_${release}: no cartridge image at ${image}")
      endif()
      file(SHA1 "${image}" image_sha1)
      if(D_STAMP_DIR)
        string(TOLOWER ${release} lower)
        ashgrove_write_if_changed(${D_STAMP_DIR}/${lower}_image.sha1 "${image_sha1}\n")
      endif()
    endif()
    if(D_SHA1_${release})
      ashgrove_checked_digest(sha1_${release} "${D_SHA1_${release}}" 40 "ASHGROVE_ROM_SHA1_${release}")
      set(from "given")
    elseif(image)
      set(sha1_${release} ${image_sha1})
      set(from "${image}")
    else()
      set(sha1_${release} "")
    endif()
    if(sha1_${release})
      message(STATUS "Release ${release}: cartridge SHA-1 ${sha1_${release}} (${from})")
    else()
      message(STATUS "Release ${release}: no cartridge digest (ASHGROVE_ROM_${release} names no image); "
                     "the program recognises no cartridge of this release")
    endif()
  endforeach()
  if(D_MD5)
    ashgrove_checked_digest(md5 "${D_MD5}" 32 "ASHGROVE_CHEEVOS_GAME_MD5")
  elseif(D_ROM_USA)
    file(MD5 "${D_ROM_USA}" md5)
  else()
    set(md5 "")
  endif()
  string(CONCAT header
    "// Written by configure (cmake/ReleaseDigests.cmake) from the images the\n"
    "// build was made for; not edited by hand. Empty: not known to this build.\n"
    "#pragma once\n"
    "#define ASHGROVE_ROM_SHA1_USA \"${sha1_USA}\"\n"
    "#define ASHGROVE_ROM_SHA1_JP \"${sha1_JP}\"\n"
    "#define ASHGROVE_CHEEVOS_GAME_MD5 \"${md5}\"\n")
  ashgrove_write_if_changed(${D_OUT} "${header}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT OUT)
    message(FATAL_ERROR "ReleaseDigests.cmake: OUT names no header")
  endif()
  ashgrove_release_digests(OUT ${OUT} ROM_USA "${ROM_USA}" ROM_JP "${ROM_JP}" SHA1_USA "${SHA1_USA}"
                           SHA1_JP "${SHA1_JP}" MD5 "${MD5}" STAMP_DIR "${STAMP_DIR}")
  return()
endif()

set(ASHGROVE_ROM_USA "" CACHE FILEPATH "Cartridge image of the USA release: its generated code and digests")
set(ASHGROVE_ROM_JP "" CACHE FILEPATH "Cartridge image of the Japanese release: its generated code and digest")
set(ASHGROVE_ROM_SHA1_USA "" CACHE STRING "SHA-1 of the USA cartridge image; empty: that of ASHGROVE_ROM_USA")
set(ASHGROVE_ROM_SHA1_JP "" CACHE STRING "SHA-1 of the Japanese cartridge image; empty: that of ASHGROVE_ROM_JP")
# The service knows the game by the MD5 of the clean USA cartridge image;
# without one the program logs in but loads no game.
set(ASHGROVE_CHEEVOS_GAME_MD5 "" CACHE STRING
    "The achievement service's MD5 of the clean USA cartridge image; empty: that of ASHGROVE_ROM_USA")

set(ASHGROVE_RELEASE_DIGESTS_DIR ${CMAKE_BINARY_DIR}/generated/release)
file(MAKE_DIRECTORY ${ASHGROVE_RELEASE_DIGESTS_DIR})
ashgrove_release_digests(OUT ${ASHGROVE_RELEASE_DIGESTS_DIR}/release_digests.h
                         ROM_USA "${ASHGROVE_ROM_USA}" ROM_JP "${ASHGROVE_ROM_JP}"
                         SHA1_USA "${ASHGROVE_ROM_SHA1_USA}" SHA1_JP "${ASHGROVE_ROM_SHA1_JP}"
                         MD5 "${ASHGROVE_CHEEVOS_GAME_MD5}" STAMP_DIR ${ASHGROVE_RELEASE_DIGESTS_DIR})
# An image changed in place (a new dump at the same path) configures again
# at the next build.
foreach(image ${ASHGROVE_ROM_USA} ${ASHGROVE_ROM_JP})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${image})
endforeach()
