# The update channel as build configuration: the update host, the update public key text
# and the maker's team identifier. They belong to whoever publishes builds, so they live
# in the CMake cache of that build, never in the source, and no message prints them.

# Fails the configuration unless the three values are given together (a channel build)
# or not at all (a build without updates), each in its form.
function(tarnwick_check_update_channel host key team)
  set(given 0)
  foreach(value IN ITEMS "${host}" "${key}" "${team}")
    if(NOT value STREQUAL "")
      math(EXPR given "${given} + 1")
    endif()
  endforeach()
  if(given EQUAL 0)
    return()
  endif()
  if(NOT given EQUAL 3)
    message(FATAL_ERROR "TARNWICK_UPDATE_HOST, TARNWICK_UPDATE_PUBLIC_KEY and "
                        "TARNWICK_UPDATE_TEAM_ID are set together or not at all")
  endif()
  # The values end up inside generated C++ and inside the endpoint marker: only plain
  # host-name, Base64 and identifier characters get that far.
  if(NOT host MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$" OR host MATCHES "\\.\\.")
    message(FATAL_ERROR "TARNWICK_UPDATE_HOST must be a lower-case host name")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 152 OR NOT key MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "TARNWICK_UPDATE_PUBLIC_KEY must be the 152-character standard "
                        "Base64 text of a minisign public-key file")
  endif()
  if(NOT team MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
    message(FATAL_ERROR "TARNWICK_UPDATE_TEAM_ID must be 10 upper-case letters or digits")
  endif()
endfunction()

# An object library NAME that fixes one update channel for the executables linking it:
# build_channel() and the build markers. (Objects rather than an archive: a syntax-only
# tree makes no object files to archive, yet must still "link" the programs tests wait for.) The header it compiles is generated in the build
# folder by update_channel_header, which also computes the key id from the key.
function(tarnwick_update_channel_library name host key team)
  tarnwick_check_update_channel("${host}" "${key}" "${team}")
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(configuration "${folder}/update_channel.txt")
  set(header "${folder}/update_channel_config.hpp")
  if(CMAKE_CXX_FLAGS MATCHES "-fsyntax-only")
    # A syntax-only tree (scripts/build-profile's include check) makes no programs, so the
    # generator cannot run there: the header is written now, its key id left as zeros.
    # Such a tree never produces an executable.
    if(host STREQUAL "")
      set(content "#define TARNWICK_HAS_UPDATE_CHANNEL 0\n")
    else()
      string(REPEAT "0" 64 key_id)
      set(product "TARNWICK")
      set(content "#define TARNWICK_HAS_UPDATE_CHANNEL 1
#define TARNWICK_UPDATE_HOST_TEXT \"${host}\"
#define TARNWICK_UPDATE_PUBLIC_KEY_TEXT \"${key}\"
#define TARNWICK_UPDATE_TEAM_ID_TEXT \"${team}\"
#define TARNWICK_CHANNEL_MARKER \"${product}_UPDATE_CHANNEL=public\"
#define TARNWICK_ENDPOINT_MARKER \"${product}_UPDATE_ENDPOINT=https://${host}/beta/public/channel.json\"
#define TARNWICK_KEY_ID_MARKER \"${product}_UPDATER_KEY_ID=${key_id}\"
")
    endif()
    file(CONFIGURE OUTPUT "${header}" CONTENT "#pragma once\n${content}")
  else()
    file(CONFIGURE OUTPUT "${configuration}" CONTENT "${host}\n${key}\n${team}\n")
    add_custom_command(
      OUTPUT "${header}"
      COMMAND update_channel_header "${configuration}" "${header}"
      DEPENDS update_channel_header "${configuration}"
      COMMENT "Generating the update channel of ${name}")
  endif()
  add_library(${name} OBJECT "${PROJECT_SOURCE_DIR}/src/updater/build_channel.cpp" "${header}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" PRIVATE "${folder}")
endfunction()
