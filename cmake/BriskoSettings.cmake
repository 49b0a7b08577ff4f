# Build-time settings that must never appear as literals in source: the query key
# shared with the knowledge-base server and the server's host name.
set(BRISKO_KB_HOST "kb.quenlor.example" CACHE STRING "Host name of the knowledge-base server")
set(BRISKO_QUERY_KEY "" CACHE STRING "AES-128 query key: 16 upper-case hexadecimal characters")

if(NOT BRISKO_KB_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
  message(FATAL_ERROR "BRISKO_KB_HOST must be a plain host name")
endif()

set(BRISKO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(_dev_key_file ${CMAKE_BINARY_DIR}/development_query_key.txt)
if(BRISKO_QUERY_KEY STREQUAL "")
  if(NOT EXISTS ${_dev_key_file})
    string(RANDOM LENGTH 16 ALPHABET "0123456789ABCDEF" _dev_key)
    file(WRITE ${_dev_key_file} "${_dev_key}")
  endif()
  file(READ ${_dev_key_file} _query_key)
  message(WARNING "BRISKO_QUERY_KEY is not set: a random development key was generated into the build tree. "
                  "Links made by this build are not accepted by the real knowledge-base server.")
else()
  set(_query_key "${BRISKO_QUERY_KEY}")
endif()
if(NOT _query_key MATCHES "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]$")
  message(FATAL_ERROR "BRISKO_QUERY_KEY must be exactly 16 upper-case hexadecimal characters")
endif()

# The key goes into one generated source in the build tree, never into a header or a log.
string(REGEX REPLACE "(.)" "'\\1'," _key_chars "${_query_key}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/query_key.cc.in ${BRISKO_GENERATED_DIR}/query_key.cc @ONLY)
unset(_query_key)

# The library's build number: part of the module tag that every error record of this
# library answers "$module" with. The generated header gives the tag and the number.
set(BRISKO_BUILD_NUMBER 42780 CACHE STRING "Build number of the library, a decimal number below 2^32")
string(LENGTH "${BRISKO_BUILD_NUMBER}" _build_number_digits)
if(NOT BRISKO_BUILD_NUMBER MATCHES "^(0|[1-9][0-9]*)$" OR _build_number_digits GREATER 10
   OR BRISKO_BUILD_NUMBER GREATER 4294967295)
  message(FATAL_ERROR "BRISKO_BUILD_NUMBER must be a decimal number from 0 to 4294967295 without leading zeros")
endif()
unset(_build_number_digits)
configure_file(${PROJECT_SOURCE_DIR}/core/common/build_number.h.in
               ${BRISKO_GENERATED_DIR}/core/common/build_number.h @ONLY)
