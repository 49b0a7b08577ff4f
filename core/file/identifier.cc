// The identifier block shared by the identifiers of one entry and their clones.
#include <new>

#include "core/include/file/dir.h"

file_identifier::~file_identifier() = default;

the_identifier::the_identifier(std::u16string name, const char* rawName, size_t rawSize) {
  if (name.empty() && rawName == nullptr) {
    static const auto empty = std::make_shared<const Block>();
    block_ = empty;
    return;
  }
  auto block = std::make_shared<Block>();
  block->name = std::move(name);
  if (rawName != nullptr) {
    // rawSize counts the terminating NUL, which std::string keeps on its own.
    block->raw.assign(rawName, rawSize > 0 ? rawSize - 1 : 0);
    block->hasRaw = true;
  }
  block_ = std::move(block);
}

the_identifier::~the_identifier() = default;

the_identifier* the_identifier::Clone() const { return new (std::nothrow) the_identifier(block_); }
