// Key paths, the registry root option and opening keys for the brisko tool.
#include "tools/brisko/reg_keys.h"

#include <strings.h>
#include <sys/stat.h>

#include <array>

#include "core/common/registry/linux/registry_roots.h"
#include "core/common/utf.h"

namespace BriskoTool {
namespace {

// Turns a "ROOT\path" argument into an open registry key. ParseKeyPath looks the root name up in a
// small table and keeps the rest as UTF-16; OpenKey opens that root first and then goes down to
// the rest. UseRegistryRoot changes a setting of the registry itself, not of one key, so it has to
// run before OpenKey if the key is to come from the chosen directory.
struct RootName {
  const char* name;
  uint32_t code;
};

constexpr std::array<RootName, 4> kRootNames = {{{"HKEY_LOCAL_MACHINE", Common::RegRoot::kLocalMachine},
                                                 {"HKLM", Common::RegRoot::kLocalMachine},
                                                 {"HKEY_CURRENT_USER", Common::RegRoot::kCurrentUser},
                                                 {"HKCU", Common::RegRoot::kCurrentUser}}};

}  // namespace

KeyPath ParseKeyPath(const std::string& text) {
  const size_t slash = text.find('\\');
  const std::string root = text.substr(0, slash);
  for (const RootName& known : kRootNames) {
    if (strcasecmp(root.c_str(), known.name) == 0) {
      // "hkcu\Soft\App" gives kCurrentUser with "Soft\App" below; "HKLM" and "HKLM\" both leave
      // below empty, which OpenKey takes as the root itself.
      return {text, known.code, slash == std::string::npos ? u"" : Common::FromUtf8(text.substr(slash + 1))};
    }
  }
  throw UsageError("'" + text + "' does not start with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKLM or HKCU");
}

void UseRegistryRoot(const Arguments& args) {
  if (std::optional<std::string> root = args.Value(kRootOption)) {
    if (root->empty()) throw UsageError("--root needs a directory");
    // The registry makes the directories it maps onto; a mistyped root must not become a
    // new tree.
    struct stat status {};
    // stat follows symbolic links, so a link to a directory is accepted.
    if (stat(root->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      throw UsageError("--root '" + *root + "' is not a directory");
    Common::Registry::SetRegistryFileSystemRoot(*root);
  }
}

Common::Error OpenKey(const KeyPath& path, bool create, std::unique_ptr<Common::RegKey>& key) {
  std::unique_ptr<Common::RegKey> root;
  if (Common::Error error = Common::OpenRootKey(root, path.rootCode, true); error.Failed()) return error;
  // The root handle itself becomes the result here, and create makes no difference.
  if (path.below.empty()) {
    key = std::move(root);
    return Common::Success();
  }
  return create ? root->CreateSubkey(path.below.c_str(), key) : root->OpenSubkey(path.below.c_str(), key);
}

}  // namespace BriskoTool
