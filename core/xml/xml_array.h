// XmlArray: the arrays of the element tree (attributes, children, texts) in one
// pointer. Like the tree's strings (core/xml/xml_string.h) the pointer leads to a
// header that names the memory the items live in, and an empty array costs only the
// pointer. Items are made with that memory (uses-allocator construction), so the
// strings in an arena's arrays live in the arena too. A header with capacity 0 is not
// owned: the memory's shared empty one, an arena's array of one empty text, or one a
// reader shares among the equal arrays of a document (core/xml/xml_names.h). It is
// never written or freed through an array, which copies it before any change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/xml/xml_string.h"

namespace Common {

template <typename T>
class XmlArray {
 public:
  using value_type = T;
  using size_type = size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using allocator_type = std::pmr::polymorphic_allocator<T>;

  XmlArray() noexcept : XmlArray(allocator_type(std::pmr::new_delete_resource())) {}
  explicit XmlArray(const allocator_type& memory) : rep_(Empty(memory.resource())) {}
  explicit XmlArray(XmlSharedEmpty empty) noexcept : rep_(empty.rep) {}
  XmlArray(size_t count, const allocator_type& memory) : XmlArray(memory) {
    reserve(count);
    while (size() < count) emplace_back();
  }
  // A copy lives on the heap, like a copy of a pmr vector.
  XmlArray(const XmlArray& other) : XmlArray() { *this = other; }
  XmlArray(XmlArray&& other) noexcept : rep_(other.rep_) {
    if (rep_->capacity != 0) other.rep_ = Empty(rep_->memory);
  }
  // A header the array does not own is left alone, with no look-up of the empty one.
  ~XmlArray() {
    if (!Owns(rep_)) return;
    std::destroy_n(Items(rep_), size());
    Free(rep_);
  }

  // Assignment keeps the array's memory, and its items are made there; a shared header
  // of the same memory is shared again.
  XmlArray& operator=(const XmlArray& other) {
    if (this == &other) return *this;
    if (!Owns(other.rep_) && other.rep_->memory == rep_->memory) {
      UseShared(other.rep_);
      return *this;
    }
    clear();
    reserve(other.size());
    for (const T& item : other) emplace_back(item);
    return *this;
  }
  XmlArray& operator=(XmlArray&& other) {
    if (this == &other) return *this;
    if (other.rep_->memory != rep_->memory) {
      if (!Owns(other.rep_)) return *this = std::as_const(other);
      clear();
      reserve(other.size());
      for (T& item : other) emplace_back(std::move(item));
      return *this;
    }
    clear();
    Free(rep_);
    rep_ = other.rep_;
    if (rep_->capacity != 0) other.rep_ = Empty(rep_->memory);
    return *this;
  }

  allocator_type get_allocator() const { return allocator_type(rep_->memory); }
  size_t size() const { return rep_->size; }
  bool empty() const { return rep_->size == 0; }
  size_t capacity() const { return rep_->capacity; }
  // Changing access first makes a shared header the array's own.
  T* data() {
    if (rep_->capacity < rep_->size) reserve(size());
    return Items(rep_);
  }
  const T* data() const { return Items(rep_); }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  // Room for count items at least; a shared header is copied whole.
  void reserve(size_t count) {
    if (count <= rep_->capacity) return;
    count = std::max(count, size());
    if (count > UINT32_MAX) throw std::length_error("XML array too long");
    XmlRep* rep = Allocate(rep_->memory, count);
    T* from = Items(rep_);
    T* to = Items(rep);
    if (Owns(rep_)) {
      for (size_t i = 0; i < size(); ++i) Construct(to + i, std::move(from[i]));
      std::destroy_n(from, size());
    } else if constexpr (std::is_copy_constructible_v<T>) {
      for (size_t i = 0; i < size(); ++i) Construct(to + i, std::as_const(from[i]));
    }
    rep->size = rep_->size;
    Free(rep_);
    rep_ = rep;
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size() >= capacity()) {
      // The item is made before the array moves, as args may refer into it.
      T item = std::make_obj_using_allocator<T>(get_allocator(), std::forward<Args>(args)...);
      reserve(std::max<size_t>(size() + 1, 2 * capacity()));
      Construct(end(), std::move(item));
    } else {
      Construct(end(), std::forward<Args>(args)...);
    }
    ++rep_->size;
    return back();
  }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  // For arrays of one memory: exchanges their headers, shared or owned.
  void swap(XmlArray& other) noexcept { std::swap(rep_, other.rep_); }
  void push_back(const T& item) { emplace_back(item); }
  template <typename... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    const size_t index = IndexOf(at);
    emplace_back(std::forward<Args>(args)...);
    std::rotate(begin() + index, end() - 1, end());
    return begin() + index;
  }
  iterator insert(const_iterator at, T&& item) { return emplace(at, std::move(item)); }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_t count = static_cast<size_t>(last - first);
    const size_t index = IndexOf(first);
    T* from = begin() + index;
    if (count == 0) return from;
    std::move(from + count, end(), from);
    std::destroy(end() - count, end());
    rep_->size -= static_cast<uint32_t>(count);
    return from;
  }
  void pop_back() { erase(end() - 1); }
  // An empty array leaves its header alone: the empty header is shared by all threads.
  void clear() {
    if (empty()) return;
    if (!Owns(rep_)) {
      rep_ = Empty(rep_->memory);
      return;
    }
    std::destroy(begin(), end());
    rep_->size = 0;
  }

  // For readers that share one header among the equal arrays of a document
  // (core/xml/xml_names.h). ShareHeader gives up the array's own header, which is shared
  // from then on and goes only with the memory, so this is for an arena's arrays alone;
  // UseShared drops the array's items for such a header, of the array's memory, and
  // SharedHeader gives the header of an array that shares one, null for any other.
  XmlRep* ShareHeader() {
    static_assert(std::is_copy_constructible_v<T>, "a shared header is copied before a change");
    if (Owns(rep_)) rep_->capacity = 0;
    return rep_;
  }
  void UseShared(XmlRep* shared) {
    static_assert(std::is_copy_constructible_v<T>, "a shared header is copied before a change");
    if (shared == rep_) return;
    if (Owns(rep_)) {
      std::destroy_n(Items(rep_), size());
      Free(rep_);
    }
    rep_ = shared;
  }
  XmlRep* SharedHeader() const { return !Owns(rep_) && !empty() ? rep_ : nullptr; }
  // For readers that carve the arrays of an element out of one piece of memory: the
  // bytes an array with room for capacity items takes, and room of that many bytes,
  // carved from the array's memory at the alignment of XmlRep, taken as the array's
  // own (capacity at least 1). It replaces a header the array does not own (the empty
  // one, or a shared one whose items stay with it), and is freed alone later, as if
  // allocated alone.
  static size_t RoomBytes(size_t capacity) { return Bytes(capacity); }
  void TakeRoom(void* room, size_t capacity) { rep_ = CarvedXmlRep(room, rep_->memory, capacity); }

  // The items behind a header, for comparing them with an array's.
  static const T* ItemsOf(const XmlRep* header) { return Items(const_cast<XmlRep*>(header)); }

  friend bool operator==(const XmlArray& a, const XmlArray& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static_assert(alignof(T) <= alignof(XmlRep));

  static T* Items(XmlRep* rep) { return reinterpret_cast<T*>(rep + 1); }
  static bool Owns(const XmlRep* rep) { return rep->capacity != 0; }
  // The index of at, found without making a shared header the array's own first.
  size_t IndexOf(const_iterator at) const { return static_cast<size_t>(at - Items(rep_)); }
  static size_t Bytes(size_t capacity) { return sizeof(XmlRep) + capacity * sizeof(T); }
  static XmlRep* Allocate(std::pmr::memory_resource* memory, size_t capacity) {
    auto* rep = static_cast<XmlRep*>(memory->allocate(Bytes(capacity), alignof(XmlRep)));
    rep->memory = memory;
    rep->size = 0;
    rep->capacity = static_cast<uint32_t>(capacity);
    return rep;
  }
  // Memory of a kind that shares no empty header gets room for one item at once.
  static XmlRep* Empty(std::pmr::memory_resource* memory) {
    XmlRep* shared = SharedEmptyXmlRep(memory);
    return shared != nullptr ? shared : Allocate(memory, 1);
  }
  static void Free(XmlRep* rep) {
    if (rep->capacity != 0) rep->memory->deallocate(rep, Bytes(rep->capacity), alignof(XmlRep));
  }
  template <typename... Args>
  void Construct(T* at, Args&&... args) {
    std::uninitialized_construct_using_allocator(at, get_allocator(), std::forward<Args>(args)...);
  }

  XmlRep* rep_;
};

}  // namespace Common
