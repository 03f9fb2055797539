# Which usage-service settings configure a build: run with cmake -P.
include("${CMAKE_CURRENT_LIST_DIR}/usage_service.cmake")

set(key "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE")  # 43 characters
set(failures 0)
# Each case: host, clause, key, and whether it configures.
function(expect HOST CLAUSE KEY ACCEPTED WHY)
  tarnwick_usage_service_error("${HOST}" "${CLAUSE}" "${KEY}" error)
  if(error STREQUAL "")
    set(accepted TRUE)
  else()
    set(accepted FALSE)
  endif()
  if(NOT accepted STREQUAL ACCEPTED)
    message(SEND_ERROR "${WHY}: expected accepted=${ACCEPTED}, got '${error}'")
  endif()
  # A refusal names the setting, never its value.
  if(error AND NOT KEY STREQUAL "" AND error MATCHES "${KEY}")
    message(SEND_ERROR "${WHY}: the error repeats the key")
  endif()
endfunction()

expect("" "" "" TRUE "none of the three")
expect("usage.example.org" "run by the Example project" "${key}" TRUE "all three")
expect("usage.example.org" "run by \"Example\" \\ Co" "${key}" TRUE "quotes and a backslash in the clause")
expect("usage.example.org:8443" "run by X" "${key}" FALSE "a port")
expect("Usage.example.org" "run by X" "${key}" FALSE "an upper-case host")
expect("usage..example.org" "run by X" "${key}" FALSE "an empty label in the host")
expect("usage.example.org" "" "" FALSE "the host alone")
expect("" "run by the Example project" "${key}" FALSE "no host")
expect("usage.example.org" "run by the Example project" "" FALSE "no key")
expect("usage.example.org/v1" "run by X" "${key}" FALSE "a path in the host")
expect("usage example.org" "run by X" "${key}" FALSE "a space in the host")
expect("usage.example.org" "run by X\nand Y" "${key}" FALSE "a line break in the clause")
expect("usage.example.org" "run by X" "${key}A" FALSE "44 characters")
expect("usage.example.org" "run by X" "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/AbCdE" FALSE
       "the standard base64 alphabet")

tarnwick_cxx_string_body("a \"b\" \\ c" body)
if(NOT body STREQUAL "a \\\"b\\\" \\\\ c")
  message(SEND_ERROR "escaping: got ${body}")
endif()
