#include "korvelx/utility/packer/value_packers.h"

#include "korvelx/utility/packer/bit_packer.h"

#include <algorithm>
#include <cmath>

namespace kvl {

int packer_bit_length(int64_t n) {
    int bits = 0;
    while (n > 0) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

IntPacker::IntPacker(int32_t min_value, int32_t max_value)
    : min(min_value), max(max_value), bits(packer_bit_length(int64_t(max_value) - int64_t(min_value))) {}

void IntPacker::write(BitPacker& packer, int64_t value) const {
    const int64_t clamped = std::clamp<int64_t>(value, min, std::max<int64_t>(min, max));
    packer.write_bits(static_cast<uint32_t>(clamped - min), bits);
}

int32_t IntPacker::read(BitUnpacker& unpacker) const {
    return static_cast<int32_t>(int64_t(unpacker.read_bits(bits)) + min);
}

FloatPacker::FloatPacker(float min_value, float max_value, float step_value)
    : min(min_value), max(max_value), step(step_value) {
    const float quotient = (max_value - min_value) / step_value + 0.5f;
    const int32_t count = static_cast<int32_t>(std::trunc(quotient));
    steps = IntPacker(0, count);
}

FloatPacker FloatPacker::with_count(int32_t count, float min_value, float max_value, float step_value) {
    FloatPacker packer;
    packer.steps = IntPacker(0, count);
    packer.min = min_value;
    packer.max = max_value;
    packer.step = step_value;
    return packer;
}

void FloatPacker::write(BitPacker& packer, float value) const {
    // NaN compares false both ways: it clamps to the minimum.
    float v = value;
    if (!(v >= min))
        v = min;
    if (v > max)
        v = max;
    const float q = std::trunc((v - min) / step + 0.5f);
    const int32_t steps_taken = std::clamp(static_cast<int32_t>(q), 0, std::max(count(), 0));
    packer.write_bits(static_cast<uint32_t>(steps_taken), bits());
}

float FloatPacker::read(BitUnpacker& unpacker) const {
    const uint32_t q = unpacker.read_bits(bits());
    return static_cast<float>(q) * step + min;
}

RotationPacker::RotationPacker(int32_t total_bits) {
    const int32_t component_bits = (total_bits - 2) / 3;
    const int32_t count = static_cast<int32_t>((1u << component_bits) - 1u);
    component = FloatPacker::with_count(count, -0.72f, 0.72f, 1.44f / static_cast<float>(count));
}

void RotationPacker::write(BitPacker& packer, const GQuat& rotation) const {
    float q[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (q[i] * q[i] > q[largest] * q[largest])
            largest = i;
    // q and -q are the same rotation: the largest component is sent positive,
    // so its sign need not be.
    if (q[largest] < 0.0f)
        for (float& c : q)
            c = -c;
    index.write(packer, largest);
    for (int i = 0; i < 4; ++i)
        if (i != largest)
            component.write(packer, q[i]);
}

GQuat RotationPacker::read(BitUnpacker& unpacker) const {
    const int largest = index.read(unpacker);
    float q[4];
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        q[i] = component.read(unpacker);
        sum += q[i] * q[i];
    }
    q[largest] = std::sqrt(std::clamp(1.0f - sum, 0.0f, 1.0f));
    return GQuat(q[0], q[1], q[2], q[3]);
}

} // namespace kvl
