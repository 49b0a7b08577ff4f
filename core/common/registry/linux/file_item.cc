// Loading a file-level key's document and writing it back through a temporary file.
#include "core/common/registry/linux/file_item.h"

#include <new>

#include "core/common/registry/linux/registry_document.h"
#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/registry_merge.h"
#include "core/file/file_codes.h"

namespace Common::Registry {

FileItem::FileItem(std::unique_ptr<FileAccessor> accessor, std::u16string name)
    : name_(std::move(name)), accessor_(std::move(accessor)) {
  std::unique_ptr<ri_file> file;
  if (Error error = accessor_->OpenShared(file); error.Failed()) {
    keepFile_ = error.Code() != FileCode::kNotFound;
    if (!keepFile_) changes_.MarkChanged();
  } else {
    DocumentState state = ReadDocumentBytes(*file, loadedBytes_);
    if (state == DocumentState::kRead) state = ParseDocument(loadedBytes_, working_);
    switch (state) {
      case DocumentState::kRead: loaded_ = true; break;
      case DocumentState::kEmpty: changes_.MarkChanged(); break;
      case DocumentState::kUnreadable: keepFile_ = true; break;
    }
    if (!loaded_) std::string().swap(loadedBytes_);
  }
  if (!working_) working_ = NewRegistryElement(name_);
  threaded_ = std::make_unique<XmlThreadedChanges>(*working_);
  rootTag_ = std::make_unique<TagItem>(*working_, &changes_);
}

FileItem::~FileItem() {
  if (changes_.Changed() && !deleted_ && !keepFile_) WriteBack();
}

namespace {

// Room for a merged text somewhat longer than the document it starts from, so that it
// is rarely copied as it grows.
void ReserveMergedText(std::string& text, size_t documentBytes) { text.reserve(documentBytes + documentBytes / 4); }

}  // namespace

bool FileItem::MergeWithDisk(ri_file& file, std::string& text) {
  // Nobody wrote since the load, as the same bytes parse to the same tree: merged with a
  // theirs equal to the base, every entry of mine survives and nothing else does. Told
  // without reading the document on disk into memory of its own.
  if (loaded_) {
    const DocumentMatch match = CompareDocumentBytes(file, loadedBytes_);
    if (match == DocumentMatch::kUnreadable) return false;
    if (match == DocumentMatch::kSame) {
      // The loaded bytes are not needed any more: their room serves the merge.
      const size_t loadedSize = loadedBytes_.size();
      std::string().swap(loadedBytes_);
      ReserveMergedText(text, loadedSize);
      return MergeDocumentText(name_, nullptr, *working_, nullptr, text);
    }
  }
  // A "theirs" that cannot be read is never merged as empty, which would drop everything
  // it holds.
  std::unique_ptr<XmlElement> theirsTree, base;
  size_t theirsBytes = 0;
  {
    std::string theirs;
    const DocumentState onDisk = ReadDocumentBytes(file, theirs);
    if (onDisk == DocumentState::kUnreadable) return false;
    if (onDisk == DocumentState::kRead && ParseDocument(theirs, theirsTree) == DocumentState::kUnreadable) return false;
    theirsBytes = theirs.size();
  }
  if (loaded_ && ParseDocument(loadedBytes_, base) == DocumentState::kUnreadable) return false;
  ReserveMergedText(text, theirsBytes);
  return MergeDocumentText(name_, base.get(), *working_, theirsTree.get(), text);
}

void FileItem::WriteBack() {
  // No lock, no write.
  std::unique_ptr<rio_file> file;
  if (accessor_->OpenExclusive(file).Failed()) return;
  // The merged document goes straight into its text, without a tree of its own.
  std::string text;
  try {
    if (!MergeWithDisk(*file, text)) return;
  } catch (const std::bad_alloc&) {
    // Too little memory for the merge: the document stays as it is.
    return;
  }
  const uint64_t size = text.size();

  std::unique_ptr<ro_file> tmp;
  if (accessor_->CreateTemporary(tmp).Failed()) return;
  // A short write leaves "The disk is full." pending.
  tmp->Write(text.data(), size);
  tmp->Truncate(size);
  tmp->Flush();
  const bool complete = !tmp->ErrorPending();
  tmp.reset();
  if (complete) {
    accessor_->CommitTemporary();
  } else {
    accessor_->DiscardTemporary();
  }
  // file, destroyed last, holds the exclusive lock until after the rename.
}

Error FileItemFactory::Open(std::unique_ptr<rio_dir> dir, std::u16string fileName, std::u16string keyName,
                            std::unique_ptr<Item>& item) {
  std::unique_ptr<posix_dir> posix(dynamic_cast<posix_dir*>(dir.get()));
  if (!posix) return RegistryError(Code::kNotSupported, "Open", 1450);
  dir.release();
  item = std::make_unique<FileItem>(std::make_unique<CommonFileAccessor>(std::move(posix), std::move(fileName), lockWait_),
                                    std::move(keyName));
  return Success();
}

}  // namespace Common::Registry
