#pragma once
// Quantised Hermite key values: a position as three 16-bit fields over
// [PACK_MIN, PACK_MAX] centimetres, a rotation as one 32-bit word holding the
// index of its largest component and the other three in 10 bits each.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

constexpr float PACK_MIN = -1000.0f;
constexpr float PACK_MAX = 1000.0f;

// Fails its check for a component outside [PACK_MIN, PACK_MAX] (NaN included).
void pack_position(const kvl::Vector3& v, uint16_t out[3]);
kvl::Vector3 unpack_position(const uint16_t in[3]);

// Fails its check when a stored component does not fit in 10 bits.
uint32_t pack_rotation(const kvl::GQuat& q);
kvl::GQuat unpack_rotation(uint32_t word);
