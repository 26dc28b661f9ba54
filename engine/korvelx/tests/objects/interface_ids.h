#pragma once
// Type ids of the interfaces every persistent scene class answers to, written
// out so that a changed id in the engine fails the tests.
#include <cstdint>

namespace kvl::test {

inline constexpr uint32_t PERSISTENT_ID = 0x2EB43C77;
inline constexpr uint32_t CLONABLE_ID = 0x63BE3013;

} // namespace kvl::test
