// FileItem: a file-level registry key, one document loaded when the key is first
// opened and written back by merge when it is released; FileItemFactory opens such
// keys for the directory-mapped levels.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/common/registry/linux/dir_item.h"
#include "core/common/registry/linux/file_accessor.h"
#include "core/common/registry/linux/tag_item.h"

namespace Common::Registry {

class FileItem : public Item {
 public:
  // Loads the document. A file that is absent or empty loads as an empty document that
  // is written when the key is released; one that exists but cannot be locked, read or
  // parsed loads as an empty document that is never written, so that the file stays
  // exactly as it is (changes made through the key then last only as long as it).
  FileItem(std::unique_ptr<FileAccessor> accessor, std::u16string name);
  // Writes back when the document changed and the key was not deleted. Every failure
  // leaves the file as it was.
  ~FileItem() override;

  std::unique_ptr<ItemIterator> CreateIterator() override { return rootTag_->CreateIterator(); }
  std::unique_ptr<ItemProps> GetProps() override { return rootTag_->GetProps(); }
  void MarkDeleted() override { deleted_ = true; }
  Error CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) override {
    return rootTag_->CreateSubitem(kind, name, item);
  }

 private:
  void WriteBack();
  // Appends to text the document that merges working_ into the one in file now. False
  // when that document cannot be read or does not parse, or the merge fails.
  // Only a write-back calls it, last: it may free the loaded bytes.
  bool MergeWithDisk(ri_file& file, std::string& text);

  std::u16string name_;
  std::unique_ptr<FileAccessor> accessor_;
  // The file's bytes as loaded: the base of the merge, parsed again only when the
  // document on disk differs from them by then.
  std::string loadedBytes_;
  std::unique_ptr<XmlElement> working_;
  bool loaded_ = false;  // working_ was read from the file
  // Keys and values of the document change it under the locks of their own nodes.
  std::unique_ptr<XmlThreadedChanges> threaded_;
  bool keepFile_ = false;  // the file on disk could not be read: never replace it
  bool deleted_ = false;
  DocumentChanges changes_;
  std::unique_ptr<TagItem> rootTag_;
};

class FileItemFactory : public FileItemOpener {
 public:
  // How long a read or a write-back waits for a lock a peer holds.
  static constexpr std::chrono::milliseconds kDefaultLockWait{5000};

  explicit FileItemFactory(std::chrono::milliseconds lockWait = kDefaultLockWait) : lockWait_(lockWait) {}

  // Only directories of the POSIX file layer can hold documents.
  Error Open(std::unique_ptr<rio_dir> dir, std::u16string fileName, std::u16string keyName,
             std::unique_ptr<Item>& item) override;

 private:
  std::chrono::milliseconds lockWait_;
};

}  // namespace Common::Registry
