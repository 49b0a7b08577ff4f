// Codes of the settings registry (facility 0x00BE) and the errors that carry them with
// their catalogue texts. Every registry error names the store's one source tag.
#pragma once

#include <cstdint>

#include <brisko/error.h>

namespace Common::Registry {

inline constexpr SourceFile kRegistrySource{"core/common/registry/linux/reg_linux"};

namespace Code {
inline constexpr uint32_t kNotSupported = 0xBE0060;
inline constexpr uint32_t kBadDirInitializer = 0xBE0061;
inline constexpr uint32_t kReadValueFailed = 0xBE0062;
inline constexpr uint32_t kInvalidType = 0xBE0063;
inline constexpr uint32_t kDeletedItem = 0xBE0064;
inline constexpr uint32_t kDeletedIterator = 0xBE0065;
inline constexpr uint32_t kCreateDirFailed = 0xBE0066;
inline constexpr uint32_t kRemoveTagFailed = 0xBE0068;
inline constexpr uint32_t kSubkeyNotFound = 0xBE0081;
inline constexpr uint32_t kValueNotFound = 0xBE0082;
inline constexpr uint32_t kValueTypeMismatch = 0xBE0083;
}  // namespace Code

// The catalogue text of a registry code in the user's language; null for a code
// without one.
const char16_t* RegistryMessage(uint32_t code);

// An error with the code, its catalogue text and the place function/line of the store.
Error RegistryError(uint32_t code, const char* function, uint32_t line);

}  // namespace Common::Registry
