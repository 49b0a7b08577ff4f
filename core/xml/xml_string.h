// XmlBasicString: the strings of the element tree (names, attribute values, texts) in
// one pointer. The pointer leads to a header that names the memory the characters live
// in (the heap or a document's arena), so a string needs no allocator of its own and an
// empty string costs nothing beyond the pointer. A string may share the header of a
// name that a reader interned: such a header is never written or freed through the
// string, which copies it before a change.
#pragma once

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace Common {

// Stands in front of a string's characters, which end with a zero unit, or of an
// array's items (core/xml/xml_array.h).
struct XmlRep {
  std::pmr::memory_resource* memory;
  uint32_t size;
  // Room for this many characters (and the zero) or items; 0 for a header the string
  // or array does not own: the empty one of its memory, or an interned name.
  uint32_t capacity;
};

// An empty header together with the zero unit its characters consist of.
struct XmlEmptyRep {
  XmlRep rep;
  char32_t zero = 0;
};

// The empty header that the heap or an arena shares among its strings and arrays;
// null for memory of another kind.
XmlRep* SharedEmptyXmlRep(std::pmr::memory_resource* memory);

// The empty header of memory for units of unitBytes: the heap's, an arena's own, or
// one made in memory.
XmlRep* EmptyXmlRep(std::pmr::memory_resource* memory, size_t unitBytes);

// A header of capacity characters in memory, holding size of them (zero-terminated
// by the caller).
XmlRep* AllocateXmlRep(std::pmr::memory_resource* memory, size_t capacity,
                                   size_t unitBytes);
inline size_t XmlStringRepBytes(size_t capacity, size_t unitBytes) {
  return sizeof(XmlRep) + (capacity + 1) * unitBytes;
}

// An empty header of capacity in room that a reader carved from memory itself, for a
// string or array to take as its own (their TakeRoom). Capacity 0 would mark it as not
// owned, and so never freed.
inline XmlRep* CarvedXmlRep(void* room, std::pmr::memory_resource* memory, size_t capacity) {
  assert(capacity != 0);
  auto* rep = static_cast<XmlRep*>(room);
  rep->memory = memory;
  rep->size = 0;
  rep->capacity = static_cast<uint32_t>(capacity);
  return rep;
}

// The shared empty header of some memory (SharedEmptyXmlRep), for making many empty
// strings and arrays of that memory without looking it up for each.
struct XmlSharedEmpty {
  XmlRep* rep;
};

template <typename Char>
class XmlBasicString {
 public:
  using value_type = Char;
  using size_type = size_t;
  using view_type = std::basic_string_view<Char>;
  using iterator = Char*;
  using const_iterator = const Char*;
  using allocator_type = std::pmr::polymorphic_allocator<Char>;
  static constexpr size_t npos = view_type::npos;

  XmlBasicString() noexcept : rep_(EmptyXmlRep(std::pmr::new_delete_resource(), sizeof(Char))) {}
  explicit XmlBasicString(const allocator_type& memory) : rep_(EmptyXmlRep(memory.resource(), sizeof(Char))) {}
  // An empty string of the memory of empty (an allocator passed along is that memory).
  // Without one no default allocator is made: it would ask for the default memory.
  explicit XmlBasicString(XmlSharedEmpty empty) noexcept : rep_(empty.rep) {}
  XmlBasicString(XmlSharedEmpty empty, const allocator_type&) noexcept : rep_(empty.rep) {}
  explicit XmlBasicString(view_type text, const allocator_type& memory = {}) : XmlBasicString(memory) {
    assign(text);
  }
  XmlBasicString(const Char* text, const allocator_type& memory = {})
      : XmlBasicString(view_type(text), memory) {}
  // A copy lives on the heap, like a copy of a pmr string.
  XmlBasicString(const XmlBasicString& other) : XmlBasicString(other.view()) {}
  XmlBasicString(const XmlBasicString& other, const allocator_type& memory) : XmlBasicString(memory) {
    *this = other;
  }
  // A move leaves a header the string does not own (a shared one) to both strings:
  // only an owned header changes hands.
  XmlBasicString(XmlBasicString&& other) noexcept : rep_(other.rep_) {
    if (rep_->capacity != 0) other.rep_ = EmptyXmlRep(rep_->memory, sizeof(Char));
  }
  XmlBasicString(XmlBasicString&& other, const allocator_type& memory)
      : rep_(other.rep_->memory == memory.resource() ? other.rep_ : EmptyXmlRep(memory.resource(), sizeof(Char))) {
    if (rep_ == other.rep_) {
      if (rep_->capacity != 0) other.rep_ = EmptyXmlRep(rep_->memory, sizeof(Char));
      return;
    }
    assign(other.view());
  }
  ~XmlBasicString() { Free(rep_); }

  // Assignment keeps the string's memory; a header of the same memory is shared when
  // interned and taken over on a move.
  XmlBasicString& operator=(const XmlBasicString& other) {
    if (this == &other) return *this;
    if (other.rep_->capacity == 0 && other.rep_->memory == rep_->memory) {
      Free(rep_);
      rep_ = other.rep_;
      return *this;
    }
    return assign(other.view());
  }
  XmlBasicString& operator=(XmlBasicString&& other) noexcept(false) {
    if (this == &other) return *this;
    if (other.rep_->memory != rep_->memory) return assign(other.view());
    Free(rep_);
    rep_ = other.rep_;
    if (rep_->capacity != 0) other.rep_ = EmptyXmlRep(rep_->memory, sizeof(Char));
    return *this;
  }
  XmlBasicString& operator=(view_type text) { return assign(text); }
  XmlBasicString& operator=(const Char* text) { return assign(view_type(text)); }
  template <typename Traits, typename Allocator>
  XmlBasicString& operator=(const std::basic_string<Char, Traits, Allocator>& text) {
    return assign(view_type(text));
  }

  // A string of memory that shares rep, which must live there at least as long.
  static XmlBasicString Sharing(XmlRep* rep) { return XmlBasicString(rep); }
  // For readers: a string that owns no header (an empty one) takes that of unowned,
  // which owns none either (interned in the string's memory, or empty), without the
  // checks of an assignment.
  void ShareHeaderOf(const XmlBasicString& unowned) {
    assert(rep_->capacity == 0 && unowned.rep_->capacity == 0 && unowned.rep_->memory == rep_->memory);
    rep_ = unowned.rep_;
  }
  // For readers that carve strings out of their memory themselves: room of
  // XmlStringRepBytes(capacity) bytes (capacity at least 1) from the string's memory,
  // at the alignment of XmlRep, taken as the string's own and empty. It replaces a
  // header the string does not own (the empty one), and is freed later as if allocated
  // for the string.
  void TakeRoom(void* room, size_t capacity) {
    rep_ = CarvedXmlRep(room, rep_->memory, capacity);
    Chars(rep_)[0] = Char();
  }
  // After TakeRoom: the string holds the first count units written into its room (no
  // more than the room holds).
  void SetFilled(size_t count) {
    assert(count <= rep_->capacity);
    SetSize(count, Chars(rep_));
  }
  // TakeRoom for exactly the units [first, last) (at least one), which it then holds.
  template <typename It>
  void TakeRoomFor(void* room, It first, It last) {
    const auto count = static_cast<size_t>(last - first);
    TakeRoom(room, count);
    Char* chars = Chars(rep_);
    std::copy(first, last, chars);
    chars[count] = Char();
    rep_->size = static_cast<uint32_t>(count);
  }
  // The header of a string that shares one (see Sharing), null for any other: for
  // readers that remember what they shared.
  XmlRep* SharedHeader() const { return rep_->capacity == 0 && rep_->size != 0 ? rep_ : nullptr; }

  allocator_type get_allocator() const { return allocator_type(rep_->memory); }
  size_t size() const { return rep_->size; }
  size_t length() const { return rep_->size; }
  bool empty() const { return rep_->size == 0; }
  size_t capacity() const { return rep_->capacity; }
  const Char* data() const { return Chars(rep_); }
  Char* data() { return MakeOwned(0); }
  const Char* c_str() const { return data(); }
  view_type view() const { return view_type(data(), size()); }
  operator view_type() const { return view(); }

  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const Char& operator[](size_t i) const { return data()[i]; }
  Char& operator[](size_t i) { return data()[i]; }
  const Char& front() const { return data()[0]; }
  const Char& back() const { return data()[size() - 1]; }
  Char& front() { return data()[0]; }
  Char& back() { return data()[size() - 1]; }

  XmlBasicString& assign(view_type text) {
    if (text.empty()) {
      clear();
      return *this;
    }
    // The text may lie in this string: it is copied before the old header goes.
    if (rep_->capacity >= text.size()) {
      std::char_traits<Char>::move(Chars(rep_), text.data(), text.size());
      SetSize(text.size());
      return *this;
    }
    XmlRep* rep = AllocateXmlRep(rep_->memory, text.size(), sizeof(Char));
    std::char_traits<Char>::copy(Chars(rep), text.data(), text.size());
    Free(rep_);
    rep_ = rep;
    SetSize(text.size());
    return *this;
  }
  XmlBasicString& assign(size_t count, Char unit) {
    clear();
    resize(count, unit);
    return *this;
  }
  XmlBasicString& append(view_type text) {
    if (text.empty()) return *this;
    const size_t base = size();
    if (rep_->capacity >= base + text.size()) {
      std::char_traits<Char>::move(Chars(rep_) + base, text.data(), text.size());
    } else {
      XmlRep* rep = Grown(base + text.size());
      std::char_traits<Char>::copy(Chars(rep) + base, text.data(), text.size());
      Free(rep_);
      rep_ = rep;
    }
    SetSize(base + text.size());
    return *this;
  }
  XmlBasicString& operator+=(view_type text) { return append(text); }
  XmlBasicString& operator+=(const Char* text) { return append(view_type(text)); }
  XmlBasicString& operator+=(const XmlBasicString& text) { return append(text.view()); }
  template <typename Traits, typename Allocator>
  XmlBasicString& operator+=(const std::basic_string<Char, Traits, Allocator>& text) {
    return append(view_type(text));
  }
  XmlBasicString& operator+=(Char unit) {
    push_back(unit);
    return *this;
  }
  void push_back(Char unit) { append(view_type(&unit, 1)); }
  void pop_back() { SetSize(size() - 1, MakeOwned(0)); }
  void clear() {
    if (rep_->capacity != 0) return SetSize(0);
    if (rep_->size != 0) rep_ = EmptyXmlRep(rep_->memory, sizeof(Char));
  }
  void reserve(size_t count) {
    if (count > rep_->capacity) MakeOwned(count);
  }
  // New characters are left as they were when unit is not given; callers write them.
  void resize(size_t count) {
    if (count == 0) return clear();
    SetSize(count, MakeOwned(count));
  }
  void resize(size_t count, Char unit) {
    const size_t base = size();
    resize(count);
    if (count > base) std::char_traits<Char>::assign(Chars(rep_) + base, count - base, unit);
  }
  XmlBasicString& erase(size_t at = 0, size_t count = npos) {
    if (at > size()) throw std::out_of_range("XmlBasicString::erase");
    count = std::min(count, size() - at);
    if (count == 0) return *this;
    Char* chars = MakeOwned(0);
    std::char_traits<Char>::move(chars + at, chars + at + count, size() - at - count);
    SetSize(size() - count);
    return *this;
  }
  void swap(XmlBasicString& other) noexcept { std::swap(rep_, other.rep_); }

  size_t find(view_type text, size_t at = 0) const { return view().find(text, at); }
  size_t find(Char unit, size_t at = 0) const { return view().find(unit, at); }
  std::basic_string<Char> substr(size_t at = 0, size_t count = npos) const {
    return std::basic_string<Char>(view().substr(at, count));
  }
  int compare(view_type text) const { return view().compare(text); }

  friend bool operator==(const XmlBasicString& a, const XmlBasicString& b) { return a.view() == b.view(); }
  friend bool operator==(const XmlBasicString& a, view_type b) { return a.view() == b; }
  friend bool operator==(const XmlBasicString& a, const Char* b) { return a.view() == view_type(b); }
  friend std::strong_ordering operator<=>(const XmlBasicString& a, const XmlBasicString& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const XmlBasicString& a, view_type b) { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const XmlBasicString& a, const Char* b) {
    return a.view() <=> view_type(b);
  }
  friend std::basic_string<Char> operator+(const XmlBasicString& a, view_type b) {
    std::basic_string<Char> joined(a.view());
    return joined += b;
  }
  friend std::basic_string<Char> operator+(view_type a, const XmlBasicString& b) {
    std::basic_string<Char> joined(a);
    return joined += b.view();
  }
  friend std::basic_string<Char> operator+(const Char* a, const XmlBasicString& b) {
    return view_type(a) + b;
  }
  friend std::basic_string<Char> operator+(const XmlBasicString& a, const Char* b) {
    return a + view_type(b);
  }
  friend void swap(XmlBasicString& a, XmlBasicString& b) noexcept { a.swap(b); }

 private:
  explicit XmlBasicString(XmlRep* rep) : rep_(rep) {}

  static Char* Chars(XmlRep* rep) { return reinterpret_cast<Char*>(rep + 1); }
  static void Free(XmlRep* rep) {
    if (rep->capacity == 0) return;
    rep->memory->deallocate(rep, XmlStringRepBytes(rep->capacity, sizeof(Char)), alignof(XmlRep));
  }
  void SetSize(size_t count) { SetSize(count, Chars(rep_)); }
  void SetSize(size_t count, Char* chars) {
    rep_->size = static_cast<uint32_t>(count);
    chars[count] = Char();
  }
  // A header of the string's memory with room for count characters, holding a copy
  // of the string.
  XmlRep* Grown(size_t count) {
    const size_t room = std::max(count, std::min<size_t>(2 * size_t{rep_->capacity}, UINT32_MAX));
    XmlRep* rep = AllocateXmlRep(rep_->memory, room, sizeof(Char));
    std::char_traits<Char>::copy(Chars(rep), Chars(rep_), size() + 1);
    rep->size = rep_->size;
    return rep;
  }
  // Makes the header the string's own, with room for count characters at least.
  Char* MakeOwned(size_t count) {
    if (rep_->capacity != 0 && rep_->capacity >= count) return Chars(rep_);
    if (rep_->capacity == 0 && count == 0) {
      if (rep_->size == 0) return Chars(rep_);
      count = rep_->size;
    }
    XmlRep* rep = Grown(std::max(count, size()));
    Free(rep_);
    rep_ = rep;
    return Chars(rep_);
  }

  XmlRep* rep_;
};

template <typename Char>
std::basic_ostream<Char>& operator<<(std::basic_ostream<Char>& out, const XmlBasicString<Char>& text) {
  return out << text.view();
}

// Element and attribute names.
using XmlString = XmlBasicString<char>;
// Attribute values and texts.
using XmlText = XmlBasicString<char16_t>;

}  // namespace Common

template <typename Char>
struct std::hash<Common::XmlBasicString<Char>> {
  size_t operator()(const Common::XmlBasicString<Char>& text) const noexcept {
    return std::hash<std::basic_string_view<Char>>()(text.view());
  }
};
