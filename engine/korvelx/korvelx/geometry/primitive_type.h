#pragma once
// The primitive types of index producers.
#include <cstdint>

namespace kvl {

enum PrimitiveType : uint32_t {
    POINT_LIST = 0,
    LINE_LIST = 1,
    LINE_STRIP = 2,
    TRIANGLE_LIST = 3,
    TRIANGLE_STRIP = 4,
    TRIANGLE_FAN = 5,
};

// Indices that n primitives of the type take; 0 for an unknown type.
constexpr uint64_t indices_for_primitives(uint32_t type, uint64_t n) {
    switch (type) {
    case POINT_LIST: return n;
    case LINE_LIST: return 2 * n;
    case LINE_STRIP: return n + 1;
    case TRIANGLE_LIST: return 3 * n;
    case TRIANGLE_STRIP:
    case TRIANGLE_FAN: return n + 2;
    default: return 0;
    }
}

} // namespace kvl
