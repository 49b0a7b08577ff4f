// Directory-mapped registry levels: opening a mapping's directory, listing, opening,
// creating and removing the files of file-level keys.
#include "core/common/registry/linux/dir_item.h"

#include <vector>

#include "core/common/registry/linux/file_accessor.h"
#include "core/common/registry/linux/registry_errors.h"
#include "core/file/dir_tree.h"
#include "core/file/file_codes.h"

namespace Common::Registry {
namespace {

bool IsDotName(std::u16string_view name) { return name == u"." || name == u".."; }

// A key name that could reach outside the directory, whatever prefix and suffix it gets.
bool LeavesDirectory(std::u16string_view name) {
  // The explicit length of 2 keeps the NUL in the search set; a plain literal would end before it.
  return IsDotName(name) || name.find_first_of(std::u16string_view(u"/\0", 2)) != name.npos;
}

// A file name that would stand for the directory itself or its parent.
bool NamesNoFile(std::u16string_view fileName) { return fileName.empty() || IsDotName(fileName); }

std::unique_ptr<rio_dir> CloneDir(rio_dir& dir) { return std::unique_ptr<rio_dir>(dir.Clone()); }

// The non-empty components of a '/'-separated path.
std::vector<std::u16string> PathComponents(std::u16string_view path) {
  std::vector<std::u16string> components;
  size_t start = 0;
  // After the last component start becomes size() + 1, which ends the loop. Doubled, leading and
  // trailing slashes give empty stretches that are skipped, so "//etc/x/" yields "etc" and "x".
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == path.npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

std::u16string CommonDirItem::KeyName(std::u16string_view entry) const {
  // The size test stops prefix and suffix from sharing characters: with "ab" and "bc" the entry
  // "abc" matches both, and the length computed below would wrap around.
  if (entry.size() >= prefix_.size() + suffix_.size() && entry.starts_with(prefix_) && entry.ends_with(suffix_))
    return std::u16string(entry.substr(prefix_.size(), entry.size() - prefix_.size() - suffix_.size()));
  return std::u16string(entry);
}

// The name without the temporary suffix must itself be a document's name. With the suffix
// ".config", "Settings.config.tmp" is skipped, while "notes.tmp" remains a key.
bool CommonDirItem::IsTemporary(std::u16string_view entry) const {
  if (!entry.ends_with(kTemporaryFileSuffix)) return false;
  const std::u16string_view document = entry.substr(0, entry.size() - kTemporaryFileSuffix.size());
  return document.size() >= prefix_.size() + suffix_.size() && document.starts_with(prefix_) &&
         document.ends_with(suffix_);
}

Error CommonDirItem::OpenFile(std::u16string fileName, std::u16string keyName, std::unique_ptr<Item>& item) const {
  // The opener takes over the directory it is given, so it gets a clone and dir_ stays usable for
  // further keys.
  std::unique_ptr<rio_dir> dir = CloneDir(*dir_);
  if (!dir) return RegistryError(Code::kCreateDirFailed, "Open", 1106);
  return opener_->Open(std::move(dir), std::move(fileName), std::move(keyName), item);
}

std::unique_ptr<ItemIterator> CommonDirItem::CreateIterator() {
  std::unique_ptr<i_dir::iterator> entries(dir_->GetIterator());
  // Iterator::Delete takes its result from the error state of this same object, so an error left
  // by a failed listing must not stay pending.
  dir_->ClearError();
  return std::make_unique<Iterator>(*this, std::move(entries));
}

Error CommonDirItem::CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) {
  if (kind == ItemKind::kValue) return RegistryError(Code::kNotSupported, "CreateSubitem", 1127);
  std::u16string fileName = prefix_ + std::u16string(name) + suffix_;
  // Both forms are checked. An empty name is fine with the suffix ".config" but names no file when
  // prefix and suffix are empty too.
  if (LeavesDirectory(name) || NamesNoFile(fileName))
    return RegistryError(Code::kNotSupported, "CreateSubitem", 1129);
  return OpenFile(std::move(fileName), std::u16string(name), item);
}

// The real entry name is passed on, not one rebuilt from the key: "readme.txt" lacks the suffix
// ".config" and would otherwise be opened as "readme.txt.config".
Error CommonDirItem::Iterator::Open(std::unique_ptr<Item>& item) { return item_.OpenFile(Entry(), GetName(), item); }

Error CommonDirItem::Iterator::Delete() {
  rio_dir& dir = *item_.dir_;
  dir.Remove(Entry().c_str());
  Error error = dir.TakeError();
  // An entry that is already gone is the state the caller wanted, so kNotFound counts as success.
  if (error.Failed() && error.Code() != FileCode::kNotFound) return error;
  return Success();
}

Error CommonDirItemFab::Create(const RegistryDirInitializer& initializer, std::unique_ptr<Item>& item) {
  // Starting from a clone leaves root_ in place for the next mapping.
  std::unique_ptr<rio_dir> dir = CloneDir(*root_);
  if (!dir) return RegistryError(Code::kCreateDirFailed, "Create", 1012);
  for (const std::u16string& component : PathComponents(initializer.directory)) {
    if (IsDotName(component)) return RegistryError(Code::kBadDirInitializer, "Create", 1009);
    std::unique_ptr<rio_dir> sub(dir->OpenDir(component.c_str()));
    // When no directory object comes back, the level is created and opened once more. The errors
    // of both steps are cleared because the second OpenDir alone decides.
    if (!sub) {
      dir->ClearError();
      dir->CreateDir(component.c_str(), nullptr);
      dir->ClearError();
      sub.reset(dir->OpenDir(component.c_str()));
    }
    if (!sub) return RegistryError(Code::kCreateDirFailed, "Create", 1019);
    dir = std::move(sub);
  }
  // This is reached only after each component has passed the dot check. item is set last, so a
  // failure leaves the caller's pointer untouched.
  if (Error error = CreateDirTree(*dir, nullptr); error.Failed()) return error;
  item = std::make_unique<CommonDirItem>(std::move(dir), initializer.prefix, initializer.suffix, opener_);
  return Success();
}

}  // namespace Common::Registry
