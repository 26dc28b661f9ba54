#include "animation/data/key_packing.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const key_packing_source = "engine/application/source/animation/animationdata";

// One 10-bit field of a rotation word, or a value no field holds. A NaN or
// infinity must not reach the integer conversion: it reads as out of range.
uint64_t key_packing_field(float value) {
    const long double n = (static_cast<long double>(value) + 0.75L) * static_cast<long double>(0.6666667f) * 1024.0L;
    if (!(n > -1.0L && n < 1024.0L))
        return UINT64_MAX;
    // Truncation towards zero: (-1, 0) gives 0 as the conversion would.
    return static_cast<uint64_t>(static_cast<int64_t>(n));
}

} // namespace

void pack_position(const kvl::Vector3& v, uint16_t out[3]) {
    if (!(v.x >= PACK_MIN && v.x <= PACK_MAX))
        kvl::throw_check_failure(key_packing_source, __LINE__, "v.x >= PACK_MIN && v.x <= PACK_MAX", "");
    if (!(v.y >= PACK_MIN && v.y <= PACK_MAX))
        kvl::throw_check_failure(key_packing_source, __LINE__, "v.y >= PACK_MIN && v.y <= PACK_MAX", "");
    if (!(v.z >= PACK_MIN && v.z <= PACK_MAX))
        kvl::throw_check_failure(key_packing_source, __LINE__, "v.z >= PACK_MIN && v.z <= PACK_MAX", "");
    for (int i = 0; i < 3; ++i) {
        const float f = std::clamp((v[i] - PACK_MIN) * 32.767f, 0.0f, 65534.0f);
        out[i] = static_cast<uint16_t>(f);
    }
}

kvl::Vector3 unpack_position(const uint16_t in[3]) {
    const float step = 1.0f / 65534.0f;
    kvl::Vector3 v;
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(in[i]) * step * 2000.0f - 1000.0f;
    return v;
}

uint32_t pack_rotation(const kvl::GQuat& q) {
    const float c[4] = {q.x, q.y, q.z, q.w};
    int omitted = 0;
    float largest = c[0] * c[0];
    for (int i = 1; i < 4; ++i) {
        if (c[i] * c[i] > largest) {
            omitted = i;
            largest = c[i] * c[i];
        }
    }
    const float sign = c[omitted] < 0.0f ? -1.0f : 1.0f;
    const uint64_t q1 = key_packing_field(sign * c[(omitted + 1) % 4]);
    const uint64_t q2 = key_packing_field(sign * c[(omitted + 2) % 4]);
    const uint64_t q3 = key_packing_field(sign * c[(omitted + 3) % 4]);
    if (!(q1 < (1 << 10)))
        kvl::throw_check_failure(key_packing_source, __LINE__, "q1 < (1 << 10)", "");
    if (!(q2 < (1 << 10)))
        kvl::throw_check_failure(key_packing_source, __LINE__, "q2 < (1 << 10)", "");
    if (!(q3 < (1 << 10)))
        kvl::throw_check_failure(key_packing_source, __LINE__, "q3 < (1 << 10)", "");
    return static_cast<uint32_t>(omitted) | static_cast<uint32_t>(q1) << 2 | static_cast<uint32_t>(q2) << 12 |
           static_cast<uint32_t>(q3) << 22;
}

kvl::GQuat unpack_rotation(uint32_t word) {
    const float step = 0.00146484375f;
    const int omitted = static_cast<int>(word & 3);
    const float a = static_cast<float>((word >> 2) & 1023) * step - 0.75f;
    const float b = static_cast<float>((word >> 12) & 1023) * step - 0.75f;
    const float d = static_cast<float>(word >> 22) * step - 0.75f;
    float c[4];
    // A damaged key's three stored components may square to more than 1.
    c[omitted] = std::sqrt(std::clamp(1.0f - a * a - b * b - d * d, 0.0f, 1.0f));
    c[(omitted + 1) % 4] = a;
    c[(omitted + 2) % 4] = b;
    c[(omitted + 3) % 4] = d;
    return kvl::GQuat(c[0], c[1], c[2], c[3]);
}
