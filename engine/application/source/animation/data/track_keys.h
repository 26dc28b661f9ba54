#pragma once
// The key records of the animation tracks. They are the stored layout: every
// field in order, no hidden padding, so that a key array is copied and saved
// as it lies.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <type_traits>

struct SampledPositionKey {
    float time;
    kvl::Vector3 value;
    uint8_t step;
    uint8_t padding[3];
};

struct SampledRotationKey {
    float time;
    kvl::GQuat value;
    uint8_t step;
    uint8_t padding[3];
};

struct HermitePositionKey {
    float time;
    kvl::Vector3 value;
};

struct HermiteRotationKey {
    float time;
    kvl::GQuat value;
};

struct PackedPositionKey {
    float time;
    uint16_t value[3];
    uint16_t padding;
};

struct PackedRotationKey {
    float time;
    uint32_t value;
};

static_assert(sizeof(SampledPositionKey) == 20 && sizeof(SampledRotationKey) == 24, "stored key sizes");
static_assert(sizeof(HermitePositionKey) == 16 && sizeof(HermiteRotationKey) == 20, "stored key sizes");
static_assert(sizeof(PackedPositionKey) == 12 && sizeof(PackedRotationKey) == 8, "stored key sizes");
static_assert(std::is_trivially_copyable_v<SampledRotationKey> && std::is_trivially_copyable_v<PackedPositionKey>,
              "keys are copied as bytes");
