#pragma once
// Quantisers of network values: ranged integers, stepped floats and
// rotations reduced to their three smallest components.
#include "korvelx/utility/maths/gquat.h"

#include <cstdint>

namespace kvl {

class BitPacker;
class BitUnpacker;

// Binary digits of n: 0 for n <= 0, 1 for 1, 8 for 255, 9 for 256.
int packer_bit_length(int64_t n);

struct IntPacker {
    int32_t min = 0;
    int32_t max = 0;
    int32_t bits = 0;

    IntPacker() = default;
    IntPacker(int32_t min_value, int32_t max_value);

    // Clamped into [min, max]; a packer whose min equals its max writes nothing.
    void write(BitPacker& packer, int64_t value) const;
    int32_t read(BitUnpacker& unpacker) const;
};

struct FloatPacker {
    IntPacker steps; // {0, count, bits}
    float min = 0.0f;
    float max = 0.0f;
    float step = 0.0f;

    FloatPacker() = default;
    // count = trunc((max - min) / step + 0.5), in single precision.
    FloatPacker(float min_value, float max_value, float step_value);
    // A packer whose step count is given.
    static FloatPacker with_count(int32_t count, float min_value, float max_value, float step_value);

    int32_t count() const { return steps.max; }
    int32_t bits() const { return steps.bits; }
    void write(BitPacker& packer, float value) const;
    float read(BitUnpacker& unpacker) const;
};

struct RotationPacker {
    IntPacker index{0, 3};
    FloatPacker component;

    // total_bits - 2 split over three components.
    explicit RotationPacker(int32_t total_bits = 26);

    void write(BitPacker& packer, const GQuat& rotation) const;
    GQuat read(BitUnpacker& unpacker) const;
};

} // namespace kvl
