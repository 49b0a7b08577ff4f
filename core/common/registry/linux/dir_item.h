// Registry levels mapped onto directories: CommonDirItemFab turns a directory mapping
// of the root map into a CommonDirItem, whose subkeys are the files (and any other
// entries) of its directory; each file-level key is opened through a FileItemOpener.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/common/registry/linux/registry_item.h"
#include "core/include/file/dir.h"

namespace Common::Registry {

// Makes the item of one file-level key: the document file fileName inside dir (which
// it takes over), shown as the key keyName. The document layer loads the file and
// writes it back when the item dies.
class FileItemOpener {
 public:
  virtual ~FileItemOpener() = default;
  virtual Error Open(std::unique_ptr<rio_dir> dir, std::u16string fileName, std::u16string keyName,
                     std::unique_ptr<Item>& item) = 0;
};

class CommonDirItem : public Item {
 public:
  class Iterator;

  CommonDirItem(std::unique_ptr<rio_dir> dir, std::u16string prefix, std::u16string suffix,
                std::shared_ptr<FileItemOpener> opener)
      : dir_(std::move(dir)), prefix_(std::move(prefix)), suffix_(std::move(suffix)), opener_(std::move(opener)) {}

  // Walks every entry of the directory. A directory that cannot be listed shows no
  // entries, so that a key can still be created in it or its absence reported.
  std::unique_ptr<ItemIterator> CreateIterator() override;
  std::unique_ptr<ItemProps> GetProps() override { return nullptr; }
  void MarkDeleted() override {}
  // A key becomes the file prefix + name + suffix. A name that could reach outside the
  // directory ("." or "..", or one holding '/' or NUL) is refused, as is one whose file
  // name would be empty, "." or ".."; values cannot live directly in a directory.
  Error CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) override;

 private:
  friend class Iterator;

  // The key name of a directory entry: without prefix and suffix when it carries both.
  std::u16string KeyName(std::u16string_view entry) const;
  // Whether the entry is the temporary file of a document's write-back, which a
  // failed rename or a killed writer may leave behind; it is no key.
  bool IsTemporary(std::u16string_view entry) const;
  // Opens the file-level key of a file in the directory.
  Error OpenFile(std::u16string fileName, std::u16string keyName, std::unique_ptr<Item>& item) const;

  std::unique_ptr<rio_dir> dir_;
  std::u16string prefix_;
  std::u16string suffix_;
  std::shared_ptr<FileItemOpener> opener_;
};

class CommonDirItem::Iterator : public ItemIterator {
 public:
  // entries may be null: the iterator then stands past the end.
  Iterator(CommonDirItem& item, std::unique_ptr<i_dir::iterator> entries)
      : item_(item), entries_(std::move(entries)) {
    SkipTemporaries();
  }

  void Next() override {
    entries_->Next();
    SkipTemporaries();
  }
  // The directory iterator's end shows as an error.
  bool IsValid() const override { return entries_ && !entries_->ErrorPending(); }
  std::u16string GetName() const override { return item_.KeyName(Entry()); }
  // Every entry, file or subdirectory, is a key.
  bool IsValue() const override { return false; }
  Error Open(std::unique_ptr<Item>& item) override;
  // Removes the entry's file; only an entry that is already gone counts as removed
  // without the removal succeeding.
  Error Delete() override;

 private:
  std::u16string Entry() const {
    const char16_t* name = entries_->GetName();
    return name != nullptr ? name : u"";
  }
  void SkipTemporaries() {
    while (IsValid() && item_.IsTemporary(Entry())) entries_->Next();
  }

  CommonDirItem& item_;
  std::unique_ptr<i_dir::iterator> entries_;
};

class CommonDirItemFab : public ItemFab {
 public:
  // root is the directory the initializers' absolute paths start from.
  CommonDirItemFab(std::unique_ptr<rio_dir> root, std::shared_ptr<FileItemOpener> opener)
      : root_(std::move(root)), opener_(std::move(opener)) {}

  // Opens the initializer's directory below the root, creating every missing level
  // (mode 0755). A path with a "." or ".." component is refused, so no mapping leaves
  // the root.
  Error Create(const RegistryDirInitializer& initializer, std::unique_ptr<Item>& item) override;

 private:
  std::unique_ptr<rio_dir> root_;
  std::shared_ptr<FileItemOpener> opener_;
};

}  // namespace Common::Registry
