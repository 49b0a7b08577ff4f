// Names of the query parameters, by the library's own key constants.
#include "tools/brisko/param_names.h"

#include "link/param_keys.h"

namespace BriskoTool {

// Maps a query parameter's key to a short English label through a switch over the library's
// constants. The labels are literals, so the returned view stays valid for the whole run. A key
// without a case gives an empty view, which a caller can print beside the number without a special
// check.
std::string_view ParamName(uint32_t key) {
  switch (key) {
    case Brisko::kParamKernelRelease: return "kernel release";
    case Brisko::kParamLang: return "LANG";
    case Brisko::kParamProduct: return "product";
    case Brisko::kParamProductExtra: return "product extra text";
    case Brisko::kParamVersion: return "version";
    case Brisko::kParamBuild: return "build";
    case Brisko::kParamProductNumber: return "product number";
    case Brisko::kParamErrorChain: return "error chain";
    case Brisko::kParamLoadIdentifier: return "load identifier";
    case Brisko::kParamCodeChain: return "code chain";
    case Brisko::kParamLocationIds: return "location ids";
    case Brisko::kParamLogMarker: return "log marker";
    case Brisko::kParamSupplement: return "supplement";
    case Brisko::kParamAutomatic: return "automatic report";
    default: return {};
  }
}

}  // namespace BriskoTool
