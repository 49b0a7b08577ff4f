// "brisko consent": sets or shows the consent to reports, the DWORD that the library's
// consent gate reads, at the place the resource document names.
#include <iostream>
#include <memory>
#include <string>

#include "core/common/utf.h"
#include "link/consent_gate.h"
#include "resources/message_catalogue.h"
#include "tools/brisko/command.h"
#include "tools/brisko/error_message.h"
#include "tools/brisko/reg_keys.h"

namespace BriskoTool {
namespace {

// Stores the consent as a registry DWORD, or prints what the library's gate makes of it.
// RunConsent checks the words, applies the root option and looks up the key path and value name in
// the resource document. show then asks IsCepEnabled, while on and off go to SetConsent, which
// writes the value and asks the same gate whether it took effect. Wrong words throw UsageError; a
// setting that cannot be named or stored goes through Fail and gives exit status 1.
int Fail(const std::string& message) {
  std::cerr << "brisko consent: " << message << '\n';
  return kExitFailure;
}

// Stores consent as the DWORD 1 or 0, creating the key when it is missing.
int SetConsent(const char16_t* keyPath, const char16_t* valueName, bool on) {
  const std::string where = "HKEY_LOCAL_MACHINE\\" + Common::ToUtf8(keyPath) + " " + Common::ToUtf8(valueName);
  {
    // The inner block destroys value and then key, so both handles are gone before the gate is
    // asked below.
    std::unique_ptr<Common::RegKey> key;
    std::unique_ptr<Common::RegValue> value;
    Common::Error error = OpenKey(KeyPath{where, Common::RegRoot::kLocalMachine, keyPath}, true, key);
    // Each step runs only when the one before it succeeded, so error keeps the first failure and
    // key and value are not used before they are set.
    if (!error.Failed()) error = key->CreateValue(valueName, value);
    if (!error.Failed()) error = value->SetValue(Common::RegistryValue(Common::Tdword(on ? 1 : 0)));
    if (error.Failed()) return Fail("cannot set " + where + ": " + DescribeError(error));
  }
  // The gate itself tells whether the document was written.
  if (Brisko::IsCepEnabled(keyPath, valueName) == on) return kExitOk;
  return Fail(where + " was not stored: its document could not be written");
}

int RunConsent(const Arguments& args) {
  const std::vector<std::string>& words = args.Positional();
  if (words.empty()) throw UsageError("missing on, off or show");
  if (words.size() > 1) throw UsageError("unexpected argument '" + words[1] + "'");
  if (words[0] != "on" && words[0] != "off" && words[0] != "show")
    throw UsageError("unknown consent command '" + words[0] + "'");
  // Placed after the word checks, so a wrong command line throws before the registry is touched,
  // and ahead of the first registry access, which must see the chosen root.
  UseRegistryRoot(args);
  const char16_t* keyPath = Brisko::GetResourceString("registry_settings");
  const char16_t* valueName = Brisko::GetResourceString("vud_registry_value");
  // Both pointers are checked here because SetConsent converts them to text and passes them on
  // without a check.
  if (keyPath == nullptr || valueName == nullptr)
    return Fail("the resource document does not name the consent setting");
  // The exit status is 0 for "on" and "off" alike; a script has to read the printed word.
  if (words[0] == "show") {
    std::cout << (Brisko::IsCepEnabled(keyPath, valueName) ? "on" : "off") << '\n';
    return kExitOk;
  }
  // Only "on" and "off" get this far, so anything that is not "on" means off.
  return SetConsent(keyPath, valueName, words[0] == "on");
}

std::vector<OptionInfo> ConsentOptions() { return {{kRootOption, true}}; }

std::string ConsentHelp() {
  return "Usage: brisko consent [--root DIR] on|off|show\n"
         "\n"
         "on and off store the consent to reports, the DWORD the library reads before it\n"
         "sends a report (CEP of HKEY_LOCAL_MACHINE\\Software\\Quenlor\\MirrovanHome\\Settings\n"
         "as the resource document names them), as 1 or 0. show prints \"on\" when the\n"
         "library would send reports and \"off\" otherwise: also when the key or value is\n"
         "missing or holds another type.\n"
         "\n" +
         kRootOptionHelp +
         "\n"
         "Exit status: 0 on success, 1 when the setting cannot be stored, 2 for a wrong\n"
         "command line.\n";
}

}  // namespace

const Command kConsentCommand{"consent", "set or show the consent to reports", ConsentHelp, ConsentOptions,
                              RunConsent};

}  // namespace BriskoTool
