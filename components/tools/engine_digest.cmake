# cmake -DIN=<header.pre> -DOUT=<header> [-DENGINE=<file>] -P engine_digest.cmake
# The manifest header with the bundled engine's size and SHA-256 (64 zeros and size 1 without it);
# the header is rewritten only when its text changes.
set(LUMARA_CLI_SHA256 "0000000000000000000000000000000000000000000000000000000000000000")
set(LUMARA_CLI_BYTES 1)
if(DEFINED ENGINE AND EXISTS "${ENGINE}")
  file(SHA256 "${ENGINE}" LUMARA_CLI_SHA256)
  file(SIZE "${ENGINE}" LUMARA_CLI_BYTES)
endif()
file(READ "${IN}" text)
string(REPLACE "\${LUMARA_CLI_SHA256}" "${LUMARA_CLI_SHA256}" text "${text}")
string(REPLACE "\${LUMARA_CLI_BYTES}" "${LUMARA_CLI_BYTES}" text "${text}")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
