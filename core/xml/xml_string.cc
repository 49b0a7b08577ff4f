// The headers of the tree's strings: the shared empty ones and new ones.
#include "core/xml/xml_string.h"

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "core/xml/xml_arena.h"

namespace Common {

XmlStringRep* EmptyXmlStringRep(std::pmr::memory_resource* memory, size_t unitBytes) {
  static XmlEmptyStringRep heap{{std::pmr::new_delete_resource(), 0, 0}};
  if (memory == heap.rep.memory) return &heap.rep;
  if (typeid(*memory) == typeid(XmlArena)) return static_cast<XmlArena*>(memory)->EmptyString();
  // Memory of another kind gets a header of its own for every string, owned and freed
  // like any other.
  XmlStringRep* rep = AllocateXmlStringRep(memory, 1, unitBytes);
  std::memset(rep + 1, 0, unitBytes);
  return rep;
}

XmlStringRep* AllocateXmlStringRep(std::pmr::memory_resource* memory, size_t capacity,
                                   size_t unitBytes) {
  if (capacity > UINT32_MAX) throw std::length_error("XML string too long");
  void* bytes = memory->allocate(XmlStringRepBytes(capacity, unitBytes), alignof(XmlStringRep));
  auto* rep = static_cast<XmlStringRep*>(bytes);
  rep->memory = memory;
  rep->size = 0;
  rep->capacity = static_cast<uint32_t>(capacity);
  return rep;
}

}  // namespace Common
