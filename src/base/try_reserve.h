// try_reserve: room for a number of elements asked of a container without
// letting the refusal escape as an exception, for callers that answer it
// with their own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace velloran {

// Reserves room for `count` elements of `container`; false when the
// allocator refuses or `count` is beyond what the container can hold.
template <class Container>
bool try_reserve(Container& container, uint64_t count) {
  try {
    container.reserve(static_cast<size_t>(count));
  } catch (const std::length_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace velloran
