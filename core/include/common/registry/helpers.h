// RegistryReadValue: reads one registry value of a known kind into a plain variable.
#pragma once

#include <utility>

#include <boost/variant/get.hpp>

#include "core/include/common/registry/registry.h"

namespace Common {

// The error for a value that holds another kind than the one asked for (0xBE0083).
Error RegistryTypeMismatch();

// Reads the value name of key into out, whose type is one of the six kinds of
// RegistryValue (TString ... TTypedBinaryValue). Fails with the error of opening or
// decoding the value, or with RegistryTypeMismatch when it holds another kind; out is
// then untouched.
template <typename Kind>
Error RegistryReadValue(RegKey& key, const char16_t* name, Kind& out) {
  RegistryValue value;
  if (Error error = OpenAndGetValue(key, name, value, false); error.Failed()) return error;
  try {
    out = std::move(boost::get<Kind>(value));
  } catch (const boost::bad_get&) {
    return RegistryTypeMismatch();
  }
  return Success();
}

}  // namespace Common
