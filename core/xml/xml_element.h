// XmlElement: the in-memory form of an XML document (a tree of elements with
// attributes and text pieces between the children) and the operations on it.
// Every walk over a tree is iterative, so a tree of any shape is destroyed, compared
// and measured without deep recursion. Trees made by the readers and by CloneElement
// live in an arena of their own (core/xml/xml_arena.h); elements made with new live on
// the heap, and the two kinds may be mixed in one tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_array.h"
#include "core/xml/xml_string.h"

namespace Common {

class XmlArena;
class XmlNames;

// The deepest nesting (the root counts as 1) that the readers accept and the writers
// and copies produce.
inline constexpr size_t kMaxXmlDepth = 256;

// The largest document the readers take in, text or binary.
inline constexpr size_t kMaxXmlDocumentBytes = size_t{1} << 28;

// The name a comment element carries; the text writer writes it as a comment.
inline constexpr std::string_view kXmlCommentName = "!--";

// The attributes of an element: a map from name to value ordered by the bytes of the
// names (shorter first on a common prefix), with unique names. Elements have few
// attributes, so they are kept in one sorted array.
class XmlAttributes {
 public:
  using value_type = std::pair<XmlString, XmlText>;
  using iterator = XmlArray<value_type>::iterator;
  using const_iterator = XmlArray<value_type>::const_iterator;

  XmlAttributes() : items_(std::pmr::new_delete_resource()) {}
  explicit XmlAttributes(std::pmr::memory_resource* memory) : items_(memory) {}
  explicit XmlAttributes(XmlSharedEmpty empty) noexcept : items_(empty) {}

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  // The first attribute whose name is not below name.
  iterator lower_bound(std::string_view name) {
    return std::lower_bound(items_.begin(), items_.end(), name, Below);
  }
  const_iterator lower_bound(std::string_view name) const {
    return std::lower_bound(items_.begin(), items_.end(), name, Below);
  }
  iterator find(std::string_view name) {
    auto it = lower_bound(name);
    return it != end() && it->first == name ? it : end();
  }
  const_iterator find(std::string_view name) const {
    auto it = lower_bound(name);
    return it != end() && it->first == name ? it : end();
  }
  // Adds the attribute unless one of that name exists; the bool tells which.
  std::pair<iterator, bool> emplace(std::string_view name, std::u16string_view value) {
    auto it = lower_bound(name);
    if (it != end() && it->first == name) return {it, false};
    return {Insert(it, name, value), true};
  }
  // Adds the attribute or replaces the value of the one of that name.
  iterator insert_or_assign(std::string_view name, std::u16string_view value) {
    auto it = lower_bound(name);
    if (it != end() && it->first == name) {
      it->second = value;
      return it;
    }
    return Insert(it, name, value);
  }
  XmlText& operator[](std::string_view name) {
    auto it = lower_bound(name);
    if (it == end() || it->first != name) it = Insert(it, name, std::u16string_view());
    return it->second;
  }
  // For readers: appends in document order, leaving the array unordered until
  // SortAppended, so that n attributes cost n log n instead of n * n.
  void AppendUnordered(std::string_view name, std::u16string_view value) {
    items_.emplace_back(name, value);
  }
  // The same with a name, and a value, shared with other elements (XmlNames).
  void AppendUnorderedShared(XmlString&& name, std::u16string_view value) {
    items_.emplace_back(std::move(name), value);
  }
  void AppendUnorderedShared(XmlString&& name, XmlText&& value) {
    items_.emplace_back(std::move(name), std::move(value));
  }
  // For a reader that fills an attribute where it stays: appends one of empty name and
  // value of the memory of empty, made in place.
  value_type& AppendUnorderedEmpty(XmlSharedEmpty empty) { return items_.emplace_back(empty, empty); }
  // Room for count attributes, for a reader that knows how many follow.
  void reserve(size_t count) { items_.reserve(count); }
  size_t capacity() const { return items_.capacity(); }
  // For attributes of one memory: exchanges their items, shared or owned.
  void swap(XmlAttributes& other) noexcept { items_.swap(other.items_); }
  // For readers that carve the attributes out of one piece with other parts of the
  // element (XmlArray::RoomBytes, XmlArray::TakeRoom): only while capacity is 0.
  static size_t RoomBytes(size_t count) { return XmlArray<value_type>::RoomBytes(count); }
  void TakeRoom(void* room, size_t count) { items_.TakeRoom(room, count); }
  // Restores the order after AppendUnordered; of several attributes with one name the
  // first appended stays. Most elements have one attribute or none.
  void SortAppended() {
    if (items_.size() >= 2) SortAppendedItems();
  }
  iterator erase(const_iterator it) { return items_.erase(it); }
  size_t erase(std::string_view name) {
    auto it = find(name);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }
  bool operator==(const XmlAttributes& other) const = default;
  // True when the items are shared with other elements (see XmlNames::PlaceAttributes):
  // a copy of the same memory then shares them too, taking no room.
  bool SharesItems() const { return items_.capacity() == 0 && !items_.empty(); }
  // Becomes a copy of other, of the same memory, which takes no room when other shares
  // its items: a reader does so per repeated element, without the checks of a copy.
  void ShareItemsOf(const XmlAttributes& other) {
    if (XmlRep* shared = other.items_.SharedHeader()) return items_.UseShared(shared);
    items_ = other.items_;
  }

 private:
  // Readers share the items of equal attribute sets within a document.
  friend class XmlNames;

  void SortAppendedItems();
  static bool Below(const value_type& item, std::string_view name) {
    return std::string_view(item.first) < name;
  }
  iterator Insert(iterator at, std::string_view name, std::u16string_view value) {
    // Room for two at once: most elements have one or two attributes.
    if (items_.capacity() == 0) {
      items_.reserve(2);
      at = items_.begin();
    }
    return items_.emplace(at, name, value);
  }
  XmlArray<value_type> items_;
};

// An element made with new (std::make_unique) lives on the heap; one made by a reader,
// by CloneElement or by NewChildElement lives in its tree's arena, as do the strings and
// arrays it gains later. Deleting an element (through its std::unique_ptr) destroys its
// subtree without recursion; an arena is freed with the last tree that uses it.
// Elements move between trees, of one document or of several, with RemoveChildElement
// and InsertChildElement, which keep count of the trees that use each arena and note
// which arenas hold parts from elsewhere. Elements join a tree only through those
// operations (and AppendChildElement, NewChildElement), never by a push into children;
// an arena element taken out of children by hand must not outlive the tree it came from.
struct XmlElement {
  using Attributes = XmlAttributes;

  XmlElement() : XmlElement(std::string_view()) {}
  explicit XmlElement(std::string_view elementName)
      : XmlElement(elementName, XmlSharedEmpty{SharedEmptyXmlRep(std::pmr::new_delete_resource())}) {}
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;
  // Children are deleted one by one, each without recursion. They are cut loose from
  // this element first: its arrays go before its children, and a child deleted then
  // must not look at them to tell whether it holds a reference to its arena.
  ~XmlElement() {
    for (auto& child : children) {
      if (child) child->parent = nullptr;
    }
  }
  // Deleting the element destroys its subtree; see above.
  static void operator delete(XmlElement* element, std::destroying_delete_t);

  XmlString name;
  Attributes attributes;
  XmlArray<std::unique_ptr<XmlElement>> children;
  // texts[i] stands before children[i]; the last one after the last child. There is
  // always one text more than there are children.
  XmlArray<XmlText> texts;
  XmlElement* parent = nullptr;

 private:
  friend std::unique_ptr<XmlElement> CloneElement(const XmlElement&);
  friend std::unique_ptr<XmlElement> NewDocumentRoot(std::string_view name);
  friend XmlElement* NewChildElement(XmlElement& parent, std::string_view name);
  friend XmlElement* NewUnplacedChildElement(XmlElement& parent);
  friend XmlElement* NewArenaChildElement(XmlElement&, void*, XmlSharedEmpty, XmlSharedEmpty, bool);
  friend void PlaceGatheredChildren(XmlElement&, XmlElement* const*, size_t, XmlText*);
  friend XmlElement* InsertChildElement(XmlElement&, size_t, std::unique_ptr<XmlElement>);
  friend XmlElement* AppendChildElement(XmlElement&, std::unique_ptr<XmlElement>);
  friend std::unique_ptr<XmlElement> RemoveChildElement(XmlElement&, const XmlElement*);
  friend class XmlThreadedChanges;

  // An element of the memory of empty, the heap or an arena.
  XmlElement(std::string_view elementName, XmlSharedEmpty empty)
      : name(empty), attributes(empty), children(empty), texts(empty) {
    name = elementName;
    texts.emplace_back(empty);
  }
  // An element of an arena, whose texts share the arena's one empty text until changed.
  XmlElement(std::string_view elementName, XmlSharedEmpty empty, XmlSharedEmpty oneEmptyText)
      : name(empty), attributes(empty), children(empty), texts(oneEmptyText) {
    if (!elementName.empty()) name = elementName;
  }
  // The arena the element lives in; null on the heap.
  XmlArena* Arena() const;
  static XmlElement* MakeIn(XmlArena* arena, std::string_view name);
  // The same in room of the arena (sizeof(XmlElement) bytes at the alignment of XmlRep).
  static XmlElement* MakeIn(XmlArena* arena, void* room, std::string_view name);
  static void DestroyTree(XmlElement* top);
  // Makes child a child of parent (not yet placed in its arrays).
  static void Adopt(XmlElement& parent, XmlElement& child);
  // True for an arena element that is the root of a tree, or the root of a part taken
  // into a tree of another arena or of the heap: it holds one reference to its arena.
  // Known from where the element and its parent live, so no element carries a flag.
  bool HoldsArenaReference() const;
};

// The root of a new document tree with an arena of its own.
std::unique_ptr<XmlElement> NewDocumentRoot(std::string_view name);

// While it lives, the arena of the tree element lives in takes its lock for every
// allocation, so that threads may change different parts of one tree at once (each part
// still under a lock of the caller's). It must not outlive the tree; for a heap tree it
// does nothing.
class XmlThreadedChanges {
 public:
  explicit XmlThreadedChanges(const XmlElement& element);
  ~XmlThreadedChanges();
  XmlThreadedChanges(const XmlThreadedChanges&) = delete;
  XmlThreadedChanges& operator=(const XmlThreadedChanges&) = delete;

 private:
  XmlArena* arena_;
};

// Appends a new child named name, made where parent lives (its arena or the heap).
XmlElement* NewChildElement(XmlElement& parent, std::string_view name);

// For readers of a tree in an arena that hand over the arena's room and shared empty
// headers (XmlArena::AllocatePiece, EmptyRep, OneEmptyTextRep) instead of having them
// looked up for every element: NewChildElement for a parent of that arena, without a
// name yet, made in room (sizeof(XmlElement) bytes of the arena at the alignment of
// XmlRep). With textAfter false the parent's texts are left as they are: the reader then
// gives the parent its text after the child itself.
inline XmlElement* NewArenaChildElement(XmlElement& parent, void* room, XmlSharedEmpty empty,
                                        XmlSharedEmpty oneEmptyText, bool textAfter = true) {
  auto* child = ::new (room) XmlElement(std::string_view(), empty, oneEmptyText);
  child->parent = &parent;
  parent.children.emplace_back(child);
  if (textAfter) parent.texts.emplace_back(empty);
  return child;
}

// For readers that gather the children and texts of an element while they read it and
// place them once it ends, in arrays of their exact size: a new element of the arena of
// parent (which must live in an arena, of a tree that no other thread reaches yet: see
// XmlArena::AllocateFreshPiece, which both use) that has parent as its parent but is not yet
// among its children. Until PlaceGatheredChildren places it, it is part of no tree and
// goes only with the arena.
XmlElement* NewUnplacedChildElement(XmlElement& parent);

// Places the children gathered for element (made by NewUnplacedChildElement with element
// as parent) and its texts, one more than children, which are moved from and must be of
// the element's arena. The element holds no children and its one empty text until then.
// With texts null only the children are placed: the caller gives the element its texts
// (shared ones) right after. On failure (no memory) the element is left as it was.
void PlaceGatheredChildren(XmlElement& element, XmlElement* const* children, size_t count, XmlText* texts);

// The attribute's value, or fallback when the element has none of that name.
std::u16string GetElementAttribute(const XmlElement& element, std::string_view name,
                                   std::u16string_view fallback);

// Inserts the attribute or replaces its value.
void SetElementAttribute(XmlElement& element, std::string_view name, std::u16string_view value);

// Inserts an empty text at index k of texts and the child before it, at index k - 1 of
// children (0 when k is 0); k equal to the number of texts appends the child. A k
// beyond that is taken as the number of texts. Returns the inserted child.
XmlElement* InsertChildElement(XmlElement& element, size_t k, std::unique_ptr<XmlElement> child);

// Appends child after the last text (InsertChildElement at the end).
XmlElement* AppendChildElement(XmlElement& element, std::unique_ptr<XmlElement> child);

// Takes child out of element and hands it to the caller, joining the texts on its two
// sides without doubling a blank. Null when child is not a child of element.
std::unique_ptr<XmlElement> RemoveChildElement(XmlElement& element, const XmlElement* child);

// The nesting depth of the subtree (1 for an element without children).
size_t ElementDepth(const XmlElement& element);

// A deep copy with the same names, attributes and texts, in an arena of its own; null
// when the subtree is nested deeper than kMaxXmlDepth.
std::unique_ptr<XmlElement> CloneElement(const XmlElement& element);

// True when both subtrees have the same names, attributes, texts and shape.
bool ElementsEqual(const XmlElement& a, const XmlElement& b);

}  // namespace Common
