# Desktop services: the public key that verifies self-updates (the Base64 text of a minisign public
# key file, 152 characters). Release builds set the key of their own signing key pair.
set(PELMORA_UPDATE_PUBLIC_KEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjE5NkQ0OTdEMDk3NzFDMQpSV1RCY1pmUWw5U1dJV2RyZEVZWnVicW5kSXQwTk02dHRzUFVwbFZwWXJ1eFFuTlVtRUcvS0RmSQo="
  CACHE STRING "Public key (minisign, Base64 of the key file) that verifies self-updates")
string(LENGTH "${PELMORA_UPDATE_PUBLIC_KEY}" studio_update_key_length)
if(NOT studio_update_key_length EQUAL 152)
  message(FATAL_ERROR "PELMORA_UPDATE_PUBLIC_KEY must be 152 characters of Base64 text")
endif()
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/shell/update_config.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "PELMORA_UPDATE_PUBLIC_KEY=\"${PELMORA_UPDATE_PUBLIC_KEY}\"")
