// HeapMeter: counts the bytes a benchmark process holds on the heap, through every
// allocator the readers use (operator new, and the malloc-style hooks that libxml2
// and pugixml accept), so that peak memory can be compared between readers.
#pragma once

#include <cstddef>

namespace HeapMeter {

// Bytes held right now, and the most held since the last ResetPeak.
size_t Current();
size_t Peak();
// Starts a new peak from the bytes held now. The document arenas' cached blocks are
// given back first: held, they would be counted as in use before a parse and then
// serve it without a count, and the peak would miss what the parse needs.
void ResetPeak();

// Merges the small blocks freed by earlier work (a large request makes the C
// library do it), so that a timed parse does not pay for what ran before it. The
// document arenas' cached blocks are given back first, so that they are merged too and
// every parse starts from the heap it would have without the cache.
void SettleHeap();

// Metered malloc-style functions, for libraries that take their own allocator.
void* Malloc(size_t size);
void* Realloc(void* block, size_t size);
void Free(void* block);
char* Strdup(const char* text);

// Routes libxml2's and pugixml's allocations through the meter; call before either
// allocates anything.
void MeterLibraries();

}  // namespace HeapMeter
