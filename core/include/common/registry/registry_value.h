// RegistryValue: the typed content of a registry value. The alternatives keep a fixed
// index order, which callers switch on: TString, TMultiString, Tdword, Tqword,
// TBinaryValue, TTypedBinaryValue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/variant.hpp>

namespace Common {

using TString = std::u16string;
using TMultiString = std::vector<std::u16string>;
using Tdword = uint32_t;
using Tqword = uint64_t;
using TBinaryValue = std::vector<uint8_t>;

// Bytes with a caller-defined type code.
struct TTypedBinaryValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  bool operator==(const TTypedBinaryValue& other) const = default;
};

// A default-constructed value holds an empty TString.
using RegistryValue =
    boost::variant<TString, TMultiString, Tdword, Tqword, TBinaryValue, TTypedBinaryValue>;

// The indexes of the alternatives, as which() reports them.
enum class RegistryValueKind : int {
  kString = 0,
  kMultiString = 1,
  kDword = 2,
  kQword = 3,
  kBinary = 4,
  kTypedBinary = 5,
};

}  // namespace Common
