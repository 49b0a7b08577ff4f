// The catalogue texts of the registry's codes.
#include "core/common/registry/linux/registry_errors.h"

#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace Common::Registry {

// Turns a registry code into its catalogue text through an explicit switch, and builds errors that
// carry that text together with a position under the registry's one source tag. A code without a
// case gives null, so a new code needs its own case here before its errors have a text.
const char16_t* RegistryMessage(uint32_t code) {
  namespace Msg = Brisko::Msg;
  switch (code) {
    case Code::kNotSupported: return Brisko::LookupMessage(Msg::kRegNotSupported);
    case Code::kBadDirInitializer: return Brisko::LookupMessage(Msg::kRegBadDirInitializer);
    case Code::kReadValueFailed: return Brisko::LookupMessage(Msg::kRegReadValueFailed);
    case Code::kInvalidType: return Brisko::LookupMessage(Msg::kRegInvalidType);
    case Code::kDeletedItem: return Brisko::LookupMessage(Msg::kRegDeletedItem);
    case Code::kDeletedIterator: return Brisko::LookupMessage(Msg::kRegDeletedIterator);
    case Code::kCreateDirFailed: return Brisko::LookupMessage(Msg::kRegCreateDirFailed);
    case Code::kRemoveTagFailed: return Brisko::LookupMessage(Msg::kRegRemoveTagFailed);
    case Code::kSubkeyNotFound: return Brisko::LookupMessage(Msg::kRegSubkeyNotFound);
    case Code::kValueNotFound: return Brisko::LookupMessage(Msg::kRegValueNotFound);
    case Code::kValueTypeMismatch: return Brisko::LookupMessage(Msg::kRegValueTypeMismatch);
    default: return nullptr;
  }
}

// The code is not checked: one without a case, such as 0xBE0067, still makes an error, with a null
// text.
Error RegistryError(uint32_t code, const char* function, uint32_t line) {
  return Error(code, kRegistrySource.At(function, line), RegistryMessage(code));
}

}  // namespace Common::Registry
