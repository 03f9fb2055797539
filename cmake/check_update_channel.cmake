# Runs the update-channel configuration check alone, for its tests:
#   cmake -DHOST=... -DKEY=... -DTEAM=... -P cmake/check_update_channel.cmake
include("${CMAKE_CURRENT_LIST_DIR}/tarnwick_update_channel.cmake")
tarnwick_check_update_channel("${HOST}" "${KEY}" "${TEAM}")
