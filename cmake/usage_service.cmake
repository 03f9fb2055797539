# The usage-data service a build uploads to: its host, the clause naming who runs it,
# and the App-Key. Build configuration only: none of it is in the sources, and none of
# it is printed, not even when it is refused. A build without them sends nothing.

# Sets OUT_ERROR to why the three values cannot configure a build, or to "" when they
# can: all three empty, or a lower-case host name, a clause of printable
# text, and a key of 43 characters of the URL-safe base64 alphabet.
function(tarnwick_usage_service_error HOST CLAUSE KEY OUT_ERROR)
  set(given 0)
  foreach(value IN ITEMS "${HOST}" "${CLAUSE}" "${KEY}")
    if(NOT value STREQUAL "")
      math(EXPR given "${given} + 1")
    endif()
  endforeach()
  string(ASCII 1 first_control)
  string(ASCII 31 last_control)
  string(ASCII 127 delete)
  set(error "")
  if(given EQUAL 0)
  elseif(NOT given EQUAL 3)
    set(error "TARNWICK_USAGE_HOST, TARNWICK_USAGE_OPERATOR and TARNWICK_USAGE_APP_KEY are set together or not at all")
  elseif(NOT HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$" OR HOST MATCHES "\\.\\.")
    set(error "TARNWICK_USAGE_HOST is not a lower-case host name")
  elseif(CLAUSE MATCHES "[${first_control}-${last_control}${delete}]")
    set(error "TARNWICK_USAGE_OPERATOR holds a control character")
  else()
    string(LENGTH "${KEY}" key_length)
    if(NOT key_length EQUAL 43 OR NOT KEY MATCHES "^[A-Za-z0-9_-]+$")
      set(error "TARNWICK_USAGE_APP_KEY is not 43 characters of the URL-safe alphabet (A-Z, a-z, 0-9, '-', '_')")
    endif()
  endif()
  set(${OUT_ERROR} "${error}" PARENT_SCOPE)
endfunction()

# Text as the inside of a C++ string literal.
function(tarnwick_cxx_string_body TEXT OUT)
  string(REPLACE "\\" "\\\\" escaped "${TEXT}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(${OUT} "${escaped}" PARENT_SCOPE)
endfunction()

# Writes the header that carries the (already checked) cache variables into the build
# folder, as HEADER.
function(tarnwick_configure_usage_service TEMPLATE HEADER)
  tarnwick_cxx_string_body("${TARNWICK_USAGE_HOST}" TARNWICK_USAGE_HOST_LITERAL)
  tarnwick_cxx_string_body("${TARNWICK_USAGE_OPERATOR}" TARNWICK_USAGE_OPERATOR_LITERAL)
  tarnwick_cxx_string_body("${TARNWICK_USAGE_APP_KEY}" TARNWICK_USAGE_APP_KEY_LITERAL)
  configure_file("${TEMPLATE}" "${HEADER}" @ONLY)
endfunction()
