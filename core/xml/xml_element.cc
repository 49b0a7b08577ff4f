// The element tree: attribute access, inserting and removing children, and the
// whole-tree walks (destroy, depth, copy, compare), all without recursion.
#include "core/xml/xml_element.h"

#include <utility>

#include "core/xml/xml_arena.h"

namespace Common {

XmlArena* XmlElement::Arena() const {
  std::pmr::memory_resource* memory = texts.get_allocator().resource();
  // Asked for once: the call is not inlined.
  static std::pmr::memory_resource* const heap = std::pmr::new_delete_resource();
  return memory == heap ? nullptr : static_cast<XmlArena*>(memory);
}

// A second reference marks the arena shared, which is when it locks.
XmlThreadedChanges::XmlThreadedChanges(const XmlElement& element) : arena_(element.Arena()) {
  if (arena_ != nullptr) arena_->AddReference();
}

XmlThreadedChanges::~XmlThreadedChanges() {
  if (arena_ != nullptr) arena_->Release();
}

// A document holds an element per tag: its four arrays and strings and the parent are
// all it carries.
static_assert(sizeof(XmlElement) == 5 * sizeof(void*));

XmlElement* XmlElement::MakeIn(XmlArena* arena, std::string_view name) {
  return MakeIn(arena, arena->AllocatePiece(sizeof(XmlElement)), name);
}

XmlElement* XmlElement::MakeIn(XmlArena* arena, void* room, std::string_view name) {
  static_assert(alignof(XmlElement) == alignof(XmlRep));
  return ::new (room) XmlElement(name, XmlSharedEmpty{arena->EmptyRep()}, XmlSharedEmpty{arena->OneEmptyTextRep()});
}

void XmlElement::operator delete(XmlElement* element, std::destroying_delete_t) {
  DestroyTree(element);
}

bool XmlElement::HoldsArenaReference() const {
  XmlArena* arena = Arena();
  return arena != nullptr && (parent == nullptr || parent->Arena() != arena);
}

void XmlElement::DestroyTree(XmlElement* top) {
  // Each pending element is the root of a part that lives in one place: the heap, or
  // one arena. Heap elements are destroyed one by one; within an arena only the
  // elements from elsewhere are looked for, and only in an arena that ever took such
  // an element in, since the arena's memory goes back at once with its last reference.
  // Every part below the top lives elsewhere than its parent, which may be gone by the
  // time the part is reached: an arena part holds its reference.
  const bool topHolds = top->HoldsArenaReference();
  std::vector<XmlElement*> parts{top};
  std::vector<XmlArena*> released;
  std::vector<XmlElement*> walk;
  while (!parts.empty()) {
    XmlElement* element = parts.back();
    parts.pop_back();
    XmlArena* arena = element->Arena();
    if (arena == nullptr) {
      for (auto& child : element->children) parts.push_back(child.release());
      element->~XmlElement();
      ::operator delete(element);
      continue;
    }
    if (element != top || topHolds) released.push_back(arena);
    if (!arena->Mixed()) continue;
    walk.push_back(element);
    while (!walk.empty()) {
      XmlElement* current = walk.back();
      walk.pop_back();
      for (auto& child : current->children) {
        if (child->texts.get_allocator().resource() == arena) walk.push_back(child.get());
        else parts.push_back(child.release());
      }
    }
  }
  // Last, since an arena may hold elements of the parts walked after it.
  for (XmlArena* arena : released) arena->Release();
}

std::unique_ptr<XmlElement> NewDocumentRoot(std::string_view name) {
  XmlArena* arena = XmlArena::Create();
  XmlElement* root = nullptr;
  try {
    root = XmlElement::MakeIn(arena, name);
  } catch (...) {
    arena->Release();
    throw;
  }
  return std::unique_ptr<XmlElement>(root);
}

XmlElement* NewChildElement(XmlElement& parent, std::string_view name) {
  XmlArena* arena = parent.Arena();
  if (arena == nullptr) return AppendChildElement(parent, std::make_unique<XmlElement>(name));
  XmlElement* child = XmlElement::MakeIn(arena, name);
  // Made for parent's tree: it holds no reference of its own and leaves the arena
  // unmixed, so it is placed without AppendChildElement's checks.
  child->parent = &parent;
  parent.children.emplace_back(child);
  parent.texts.emplace_back(XmlSharedEmpty{arena->EmptyRep()});
  return child;
}

// parent lives in an arena: its memory is one, with no check for the heap.
XmlElement* NewUnplacedChildElement(XmlElement& parent) {
  auto* arena = static_cast<XmlArena*>(parent.texts.get_allocator().resource());
  XmlElement* child = XmlElement::MakeIn(arena, arena->AllocateFreshPiece(sizeof(XmlElement)), std::string_view());
  child->parent = &parent;
  return child;
}

void PlaceGatheredChildren(XmlElement& element, XmlElement* const* children, size_t count, XmlText* texts) {
  // Most elements hold a single text, or none: their one empty text stays shared.
  if (count == 0 && (texts == nullptr || texts[0].empty())) return;
  using Children = XmlArray<std::unique_ptr<XmlElement>>;
  using Texts = XmlArray<XmlText>;
  auto* arena = static_cast<XmlArena*>(element.texts.get_allocator().resource());
  // Both arrays are carved together while they are small (XmlArena::AllocateFreshPieces).
  // Room is taken before either array changes.
  const size_t childBytes = count == 0 ? 0 : Children::RoomBytes(count);
  void* childRoom = nullptr;
  void* textRoom = nullptr;
  if (texts == nullptr) {
    childRoom = arena->AllocateFreshPiece(childBytes);
  } else {
    const XmlArena::Pieces room = arena->AllocateFreshPieces(Texts::RoomBytes(count + 1), childBytes);
    textRoom = room.first;
    childRoom = room.second;
  }
  // The element's arrays are its empty ones until now: nothing of theirs to free.
  if (count != 0) {
    element.children.TakeRoom(childRoom, count);
    for (size_t i = 0; i < count; ++i) element.children.emplace_back(children[i]);
  }
  if (texts == nullptr) return;
  element.texts.TakeRoom(textRoom, count + 1);
  // Texts change places with empty ones, which needs no look-up of the arena's empty
  // header.
  const XmlSharedEmpty empty{arena->EmptyRep()};
  for (size_t i = 0; i <= count; ++i) element.texts.emplace_back(empty).swap(texts[i]);
}

void XmlAttributes::SortAppendedItems() {
  // Names are short and mostly shared: compared in place, equal at once when shared.
  auto byName = [](const value_type& a, const value_type& b) {
    const char* x = a.first.data();
    const char* y = b.first.data();
    if (x == y) return false;
    const size_t common = std::min(a.first.size(), b.first.size());
    for (size_t i = 0; i < common; ++i) {
      if (x[i] != y[i]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
    }
    return a.first.size() < b.first.size();
  };
  // Documents written by the library list attributes in order already.
  if (!std::is_sorted(items_.begin(), items_.end(), byName)) {
    std::stable_sort(items_.begin(), items_.end(), byName);
  }
  auto sameName = [](const value_type& a, const value_type& b) {
    return a.first.data() == b.first.data() || a.first == b.first;
  };
  items_.erase(std::unique(items_.begin(), items_.end(), sameName), items_.end());
}

std::u16string GetElementAttribute(const XmlElement& element, std::string_view name,
                                   std::u16string_view fallback) {
  auto it = element.attributes.find(name);
  return std::u16string(it != element.attributes.end() ? std::u16string_view(it->second) : fallback);
}

void SetElementAttribute(XmlElement& element, std::string_view name, std::u16string_view value) {
  element.attributes.insert_or_assign(name, value);
}

XmlElement* InsertChildElement(XmlElement& element, size_t k, std::unique_ptr<XmlElement> child) {
  if (k > element.texts.size()) k = element.texts.size();
  XmlElement* inserted = child.get();
  XmlElement::Adopt(element, *child);
  element.texts.emplace(element.texts.begin() + static_cast<std::ptrdiff_t>(k));
  const size_t index = k == 0 ? 0 : k - 1;
  element.children.insert(element.children.begin() + static_cast<std::ptrdiff_t>(index),
                          std::move(child));
  return inserted;
}

void XmlElement::Adopt(XmlElement& parent, XmlElement& child) {
  const bool held = child.HoldsArenaReference();
  child.parent = &parent;
  XmlArena* arena = parent.Arena();
  if (arena != nullptr && child.Arena() != arena) arena->MarkMixed();
  // A part that joins a tree of its own arena no longer needs a reference of its own.
  if (held && child.Arena() == arena) arena->Release();
}

XmlElement* AppendChildElement(XmlElement& element, std::unique_ptr<XmlElement> child) {
  XmlElement::Adopt(element, *child);
  // On the heap room for four children at once; in an arena the pieces an array
  // outgrows are handed to the next arrays, so it grows one step at a time.
  if (element.children.capacity() == 0 && element.Arena() == nullptr) element.children.reserve(4);
  element.children.push_back(std::move(child));
  element.texts.emplace_back();
  return element.children.back().get();
}

std::unique_ptr<XmlElement> RemoveChildElement(XmlElement& element, const XmlElement* child) {
  size_t j = 0;
  while (j < element.children.size() && element.children[j].get() != child) ++j;
  if (j == element.children.size()) return nullptr;

  XmlText& before = element.texts[j];
  XmlText& after = element.texts[j + 1];
  const bool afterIsLast = j + 2 == element.texts.size();
  if (j == 0 && before.empty() && !after.empty() && after.front() == u' ') after.erase(0, 1);
  if (!before.empty() && before.back() == u' ' &&
      ((!after.empty() && after.front() == u' ') || (after.empty() && afterIsLast))) {
    before.pop_back();
  }
  before += after;

  std::unique_ptr<XmlElement> removed = std::move(element.children[j]);
  element.children.erase(element.children.begin() + static_cast<std::ptrdiff_t>(j));
  element.texts.erase(element.texts.begin() + static_cast<std::ptrdiff_t>(j + 1));
  const bool held = removed->HoldsArenaReference();
  removed->parent = nullptr;
  if (XmlArena* arena = removed->Arena(); arena != nullptr && !held) arena->AddReference();
  return removed;
}

size_t ElementDepth(const XmlElement& element) {
  size_t deepest = 0;
  std::vector<std::pair<const XmlElement*, size_t>> pending{{&element, 1}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    for (const auto& child : current->children) pending.emplace_back(child.get(), depth + 1);
  }
  return deepest;
}

std::unique_ptr<XmlElement> CloneElement(const XmlElement& element) {
  std::unique_ptr<XmlElement> copy = NewDocumentRoot(element.name);
  struct Step {
    const XmlElement* from;
    XmlElement* to;
    size_t depth;
  };
  XmlArena* arena = copy->Arena();
  std::vector<Step> pending{{&element, copy.get(), 1}};
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    if (step.depth > kMaxXmlDepth) return nullptr;
    step.to->attributes = step.from->attributes;
    step.to->texts = step.from->texts;
    step.to->children.reserve(step.from->children.size());
    for (const auto& child : step.from->children) {
      std::unique_ptr<XmlElement> childCopy(XmlElement::MakeIn(arena, child->name));
      childCopy->parent = step.to;
      pending.push_back({child.get(), childCopy.get(), step.depth + 1});
      step.to->children.push_back(std::move(childCopy));
    }
  }
  return copy;
}

bool ElementsEqual(const XmlElement& a, const XmlElement& b) {
  std::vector<std::pair<const XmlElement*, const XmlElement*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->name != y->name || x->attributes != y->attributes || x->texts != y->texts ||
        x->children.size() != y->children.size()) {
      return false;
    }
    for (size_t i = 0; i < x->children.size(); ++i) {
      pending.emplace_back(x->children[i].get(), y->children[i].get());
    }
  }
  return true;
}

}  // namespace Common
