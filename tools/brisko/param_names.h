// The English names the brisko tool shows beside query parameter keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace BriskoTool {

// A short name of a parameter key ("product", "error chain"), or empty for a key the
// library does not write.
std::string_view ParamName(uint32_t key);

}  // namespace BriskoTool
