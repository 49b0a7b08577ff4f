// XmlNames: the element and attribute names of one document being read, each kept
// once in the document's arena and shared by every element and attribute that uses
// it (registry documents repeat a handful of names all over).
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string_view>
#include <unordered_map>

#include "core/xml/xml_string.h"

namespace Common {

class XmlNames {
 public:
  // memory is the arena of the tree being read, or null before it exists.
  explicit XmlNames(std::pmr::memory_resource* memory = nullptr) : memory_(memory) {}
  void SetMemory(std::pmr::memory_resource* memory) {
    memory_ = memory;
    known_.clear();
  }

  // name as a string of the document's memory, shared with the earlier uses of name.
  XmlString Get(std::string_view name);

 private:
  // Beyond this many names (a hostile document may bring millions) they are copied
  // one by one, so that the table stays small.
  static constexpr size_t kMostShared = 4096;

  std::pmr::memory_resource* memory_;
  std::unordered_map<std::string_view, XmlRep*> known_;
};

}  // namespace Common
