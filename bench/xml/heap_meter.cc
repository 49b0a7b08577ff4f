// The heap meter: replaces the global operator new and delete of the benchmark
// executable and counts each block by its usable size.
#include "bench/xml/heap_meter.h"

#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <pugixml.hpp>

#include "core/xml/xml_arena.h"

namespace HeapMeter {

namespace {
size_t current = 0;
size_t peak = 0;

void Count(void* block) {
  if (block == nullptr) return;
  current += malloc_usable_size(block);
  if (current > peak) peak = current;
}
void Uncount(void* block) {
  if (block != nullptr) current -= malloc_usable_size(block);
}
}  // namespace

size_t Current() { return current; }
size_t Peak() { return peak; }
void ResetPeak() {
  Common::XmlArena::ReleaseCachedBlocks();
  peak = current;
}

void SettleHeap() {
  Common::XmlArena::ReleaseCachedBlocks();
  // Below the threshold above which blocks are mapped on their own; held in a volatile
  // so that the compiler cannot drop the pair.
  static void* volatile large = nullptr;
  large = std::malloc(64 * 1024);
  std::free(large);
}

void* Malloc(size_t size) {
  void* block = std::malloc(size);
  Count(block);
  return block;
}

void* Realloc(void* block, size_t size) {
  Uncount(block);
  void* moved = std::realloc(block, size);
  // A failed realloc leaves the old block in place.
  Count(moved != nullptr || size == 0 ? moved : block);
  return moved;
}

void Free(void* block) {
  Uncount(block);
  std::free(block);
}

char* Strdup(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(Malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void MeterLibraries() {
  xmlMemSetup(Free, Malloc, Realloc, Strdup);
  pugi::set_memory_management_functions(Malloc, Free);
}

}  // namespace HeapMeter

void* operator new(size_t size) {
  void* block = HeapMeter::Malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return HeapMeter::Malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return HeapMeter::Malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { HeapMeter::Free(block); }
void operator delete[](void* block) noexcept { HeapMeter::Free(block); }
void operator delete(void* block, size_t) noexcept { HeapMeter::Free(block); }
void operator delete[](void* block, size_t) noexcept { HeapMeter::Free(block); }
