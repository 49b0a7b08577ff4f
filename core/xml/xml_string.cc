// The headers of the tree's strings and arrays: the shared empty ones and new ones.
#include "core/xml/xml_string.h"

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "core/xml/xml_arena.h"

namespace Common {

XmlRep* SharedEmptyXmlRep(std::pmr::memory_resource* memory) {
  // Arenas first: readers make most strings and arrays.
  if (typeid(*memory) == typeid(XmlArena)) return static_cast<XmlArena*>(memory)->EmptyRep();
  static XmlEmptyRep heap{{std::pmr::new_delete_resource(), 0, 0}};
  return memory == heap.rep.memory ? &heap.rep : nullptr;
}

XmlRep* EmptyXmlRep(std::pmr::memory_resource* memory, size_t unitBytes) {
  if (XmlRep* shared = SharedEmptyXmlRep(memory)) return shared;
  // Memory of another kind gets a header of its own for every string, owned and freed
  // like any other.
  XmlRep* rep = AllocateXmlRep(memory, 1, unitBytes);
  std::memset(rep + 1, 0, unitBytes);
  return rep;
}

XmlRep* AllocateXmlRep(std::pmr::memory_resource* memory, size_t capacity,
                                   size_t unitBytes) {
  if (capacity > UINT32_MAX) throw std::length_error("XML string too long");
  void* bytes = memory->allocate(XmlStringRepBytes(capacity, unitBytes), alignof(XmlRep));
  auto* rep = static_cast<XmlRep*>(bytes);
  rep->memory = memory;
  rep->size = 0;
  rep->capacity = static_cast<uint32_t>(capacity);
  return rep;
}

}  // namespace Common
