// Registry roots and start-up: the root map, the movable file-system root and the tree
// built for each opening of a root key.
#include "core/common/registry/linux/registry_roots.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/common/registry/linux/dir_item.h"
#include "core/common/registry/linux/file_item.h"
#include "core/common/registry/linux/mem_item.h"
#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/user_account.h"
#include "core/file/unix/name_conversion.h"
#include "core/file/unix/posix_dir.h"

namespace Common::Registry {
namespace {

// Guards the string behind RootPath. Both are function-local statics, so the first call constructs
// them, even one made while globals elsewhere are still being initialised.
std::mutex& RootMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference, so callers hold RootMutex for as long as they use it.
std::string& RootPath() {
  static std::string path = "/";
  return path;
}

std::u16string Concat(std::u16string_view a, std::u16string_view b) {
  std::u16string text(a);
  text += b;
  return text;
}

}  // namespace

// The returned copy is made before the lock is released, so a later move of the root cannot change
// it.
std::string RegistryFileSystemRoot() {
  std::lock_guard<std::mutex> lock(RootMutex());
  return RootPath();
}

void SetRegistryFileSystemRoot(std::string root) {
  std::lock_guard<std::mutex> lock(RootMutex());
  RootPath() = std::move(root);
}

std::u16string CurrentUserHome() {
  UserAccount account;
  // An account with an empty home gives an empty home; HOME is then not consulted.
  if (LookupUserAccount(getuid(), account)) return FromLocalName(account.home);
  const char* home = std::getenv("HOME");
  return home != nullptr ? FromLocalName(home) : std::u16string();
}

std::u16string UserRegistryDirectory(std::u16string_view home) {
  if (home.empty()) return std::u16string(kBaseDirectory);
  return Concat(Concat(home, u"/."), kBrandWord);
}

// Takes one path part per round: "HKEY_LOCAL_MACHINE\Software\Quenlor" descends through two list
// levels, then appends "Quenlor" with the initializer. std::get throws on a level that holds an
// initializer, so no path may run through a key that is already mapped.
void AddMapping(RegistryMapEntry& entry, std::u16string_view path, RegistryDirInitializer initializer) {
  RegistryMapEntry* level = &entry;
  for (;;) {
    auto& list = std::get<std::vector<RegistryMapEntry>>(level->content);
    const size_t slash = path.find(u'\\');
    if (slash == path.npos) {
      // The last part is appended without a search, so adding the same path twice leaves two
      // entries.
      list.push_back({std::u16string(path), std::move(initializer)});
      return;
    }
    const std::u16string_view head = path.substr(0, slash);
    path.remove_prefix(slash + 1);
    RegistryMapEntry* next = nullptr;
    for (RegistryMapEntry& element : list)
      if (element.name == head) {
        next = &element;
        break;
      }
    // The next round reads the new level's empty content as a list. Growing the list may move its
    // elements, but next is taken afterwards and this call does not touch that list again.
    if (next == nullptr) next = &list.emplace_back(RegistryMapEntry{std::u16string(head), {}});
    level = next;
  }
}

// The order of the calls is the order in which the fixed levels enumerate. The second call finds
// the "Software" level made by the first and adds "Policies" after "Quenlor".
std::unique_ptr<RegistryMapEntry> BuildRootMap(std::u16string_view home) {
  const std::u16string base(kBaseDirectory);
  const std::u16string suffix(kFileSuffix);
  const std::u16string brand(kBrandWord);
  auto map = std::make_unique<RegistryMapEntry>(RegistryMapEntry{u"root", {}});
  AddMapping(*map, u"HKEY_LOCAL_MACHINE\\Software\\" + brand, {base, u"", suffix});
  AddMapping(*map, u"HKEY_LOCAL_MACHINE\\Software\\Policies\\" + brand, {base + u"/Policies", u"", suffix});
  AddMapping(*map, u"HKEY_CLASSES_ROOT", {base + u"/ClassesRoot", u"", suffix});
  AddMapping(*map, u"HKEY_USERS", {base + u"/Users", u"", suffix});
  // With an empty home this is the same directory as the machine's Quenlor key, and only the
  // prefix tells the user's files apart.
  AddMapping(*map, u"HKEY_CURRENT_USER",
             {UserRegistryDirectory(home), std::u16string(kCurrentUserPrefix), suffix});
  return map;
}

Error RootKeyName(uint32_t rootCode, std::u16string& name) {
  switch (rootCode) {
    case RootCode::kClassesRoot: name = u"HKEY_CLASSES_ROOT"; return Success();
    case RootCode::kCurrentUser: name = u"HKEY_CURRENT_USER"; return Success();
    case RootCode::kLocalMachine: name = u"HKEY_LOCAL_MACHINE"; return Success();
    case RootCode::kUsers: name = u"HKEY_USERS"; return Success();
    default: return RegistryError(Code::kBadDirInitializer, "DoCreateRegistry", 1100);
  }
}

Error CreateRegistryTree(rio_dir* root, std::unique_ptr<RegistryMapEntry> map, std::shared_ptr<Node>& rootNode) {
  if (root == nullptr) return RegistryError(Code::kBadDirInitializer, "DoCreateRegistry", 1090);
  auto fab = std::make_unique<CommonDirItemFab>(std::unique_ptr<rio_dir>(root->Clone()),
                                                std::make_shared<FileItemFactory>());
  auto item = std::make_unique<RootItem>(std::move(map), std::move(fab));
  rootNode = Node::Create(u"root", ItemKind::kKey, nullptr, std::move(item));
  return Success();
}

// Both outputs are written only on success: the tree stays in a local until the root code has been
// accepted, so a refused code leaves the caller's node and name as they were.
Error CreateRegistry(uint32_t rootCode, std::shared_ptr<Node>& rootNode, std::u16string& rootName) {
  std::unique_ptr<RegistryMapEntry> map = BuildRootMap(CurrentUserHome());
  std::unique_ptr<posix_dir> current(CurrentDir());
  std::unique_ptr<rio_dir> root;
  // Without a current directory root stays null, which CreateRegistryTree turns into
  // kBadDirInitializer.
  if (current) {
    root.reset(current->OpenDir(FromLocalName(RegistryFileSystemRoot()).c_str()));
    // A failed OpenDir is reported on the directory it was called on, so current is asked before
    // root is used.
    if (current->ErrorPending()) return current->GetError();
  }
  std::shared_ptr<Node> tree;
  if (Error error = CreateRegistryTree(root.get(), std::move(map), tree); error.Failed()) return error;
  if (Error error = RootKeyName(rootCode, rootName); error.Failed()) return error;
  rootNode = std::move(tree);
  return Success();
}

}  // namespace Common::Registry
