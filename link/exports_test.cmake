# Checks that a shared library exports exactly the five Brisko operations.
# Run as: cmake -DLIBRARY=<file> -DNM=<nm> -P exports_test.cmake
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()

set(expected
  "Brisko::GetLinkByError(Common::Error const&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&, Brisko::ProductProperty const&, bool)"
  "Brisko::GetLinkByRawInfo(Brisko::RawInfo&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&, Brisko::ProductProperty const&)"
  "Brisko::GetRawInfoByError(Common::Error const&, Brisko::RawInfo&, Brisko::ProductProperty const&)"
  "Brisko::SendSerPostQueryToKb(Common::Error const&, Brisko::ProductProperty const&, bool)"
  "Brisko::SendSerPostQueryToKbFromRawInfo(Brisko::RawInfo const&, Brisko::ProductProperty const&)")

# Each line is "<address> <type> <name>"; the name is what is compared. Nothing is
# exempt: the version script's anonymous node adds no version symbol of its own.
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  list(JOIN exported "\n  " shown)
  message(FATAL_ERROR "${LIBRARY} exports:\n  ${shown}\nexpected exactly the five Brisko operations")
endif()
message(STATUS "${LIBRARY} exports exactly the five operations")
