// The message catalogue currently in use, published by the resources layer and read by
// the error model (texts inside it are referenced instead of copied).
#pragma once

#include <cstddef>

namespace Common {

// Lock-free: the block is published with release and read with acquire.
void PublishCurrentCatalogue(const std::byte* block) noexcept;
const std::byte* CurrentCatalogue() noexcept;

// True when text points inside the catalogue current at this moment.
bool IsInCurrentCatalogue(const void* text) noexcept;

}  // namespace Common
