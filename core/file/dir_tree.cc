// CreateDirTree: try the directory, walk up to the first ancestor that exists or can be
// made, then create the missing ones from the top down.
#include "core/file/dir_tree.h"

#include <memory>
#include <vector>

#include "core/file/file_codes.h"

namespace {

bool ChainHasCode(const Common::Error& error, uint32_t code) {
  for (const Common::ErrorRecord* r = error.First(); r != nullptr; r = r->cause)
    if (r->code == code) return true;
  return false;
}

bool AlreadyExists(const Common::Error& error) {
  return ChainHasCode(error, Common::FileCode::kAlreadyExists);
}

// A directory, or a link to one that can be listed.
bool IsDirectory(rio_dir& dir) {
  std::unique_ptr<i_dir::iterator> self(dir.GetSelfIterator());
  if (!self) return false;
  const uint32_t type = self->GetType();
  if (type == entry_type::kDirectory) return true;
  if (type != entry_type::kSymLink) return false;
  return std::unique_ptr<i_dir::iterator>(dir.GetIterator()) != nullptr;
}

// CreateDir (".") on dir: true when the directory now exists.
bool MakeDir(rio_dir& dir, const access_rights* rights) {
  dir.CreateDir(u".", rights);
  if (!dir.ErrorPending()) return true;
  if (!AlreadyExists(dir.GetError())) return false;
  // Someone else made it, or another kind of entry is in the way.
  const Common::Error existing = dir.GetError();
  if (IsDirectory(dir)) return true;
  dir.SetError(existing);
  return false;
}

}  // namespace

Common::Error CreateDirTree(rio_dir& dir, const access_rights* rights) {
  if (IsDirectory(dir) || MakeDir(dir, rights)) return Common::Success();
  const Common::Error firstFailure = dir.GetError();
  if (AlreadyExists(firstFailure)) return firstFailure;

  // Missing directories, topmost first; dir itself is the last.
  std::vector<std::unique_ptr<rio_dir>> missing;
  rio_dir* lowest = &dir;
  for (;;) {
    std::unique_ptr<rio_dir> parent(lowest->OpenDir(u".."));
    if (!parent || parent->CompareDir(lowest) != 1) return firstFailure;
    const char16_t* parentPath = parent->GetFullPath();
    if (parentPath == nullptr || parentPath[0] == u'\0') return firstFailure;
    if (MakeDir(*parent, rights)) break;
    if (AlreadyExists(parent->GetError())) return parent->GetError();
    lowest = parent.get();
    missing.insert(missing.begin(), std::move(parent));
  }
  for (auto& level : missing)
    if (!MakeDir(*level, rights)) return level->GetError();
  if (!MakeDir(dir, rights)) return dir.GetError();
  return Common::Success();
}
