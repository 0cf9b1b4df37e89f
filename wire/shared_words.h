// Words another process reads or writes at the same time (a segment's
// counters): each is read and written whole, with the ordering its layout
// names. Both ends of a segment use these, so they live with the layouts.
#pragma once

#include <cstdint>

namespace velmora::wire {

inline std::uint32_t loadAcquire(const std::uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
inline std::uint32_t loadRelaxed(const std::uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
inline void storeRelease(std::uint32_t& word, std::uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
inline void storeRelaxed(std::uint32_t& word, std::uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

}  // namespace velmora::wire
