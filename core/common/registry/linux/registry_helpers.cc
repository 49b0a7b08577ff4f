// The error of RegistryReadValue for a value of another kind than the one asked for.
#include "core/include/common/registry/helpers.h"

#include "core/common/registry/linux/registry_errors.h"

namespace Common {
namespace {
constexpr SourceFile kHelpersSource{"core/include/common/registry/helpers"};
}  // namespace

Error RegistryTypeMismatch() {
  return Error(Registry::Code::kValueTypeMismatch, kHelpersSource.At("RegistryReadValue", 82),
               Registry::RegistryMessage(Registry::Code::kValueTypeMismatch));
}

}  // namespace Common
