// The shared names of a document being read.
#include "core/xml/xml_names.h"

#include <cstring>

namespace Common {

XmlString XmlNames::Get(std::string_view name) {
  if (auto found = known_.find(name); found != known_.end()) return XmlString::Sharing(found->second);
  if (known_.size() >= kMostShared || name.empty()) return XmlString(name, memory_);
  // Owned by nobody: the header goes with the arena, after every tree that shares it.
  XmlRep* rep = AllocateXmlRep(memory_, name.size(), sizeof(char));
  char* chars = reinterpret_cast<char*>(rep + 1);
  std::memcpy(chars, name.data(), name.size());
  chars[name.size()] = 0;
  rep->size = static_cast<uint32_t>(name.size());
  rep->capacity = 0;
  known_.emplace(std::string_view(chars, name.size()), rep);
  return XmlString::Sharing(rep);
}

}  // namespace Common
