#include "radix_sorter.h"

#include <cstring>
#include <utility>

namespace {

inline uint32_t byte_of(uint32_t bits, int pass) { return (bits >> (8 * pass)) & 0xFF; }

} // namespace

const uint32_t* RadixSorter::sort(const float* keys, uint32_t n) {
    if (n != _length) {
        _ranks.assign(n, 0);
        _scratch.assign(n, 0);
        _length = n;
    }
    for (uint32_t i = 0; i < n; ++i)
        _ranks[i] = i;
    if (n == 0)
        return _ranks.data();

    // The keys' bit patterns, read without aliasing the floats.
    const auto bits_of = [keys](uint32_t i) {
        uint32_t bits;
        std::memcpy(&bits, keys + i, sizeof bits);
        return bits;
    };

    std::memset(_histograms, 0, sizeof _histograms);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t bits = bits_of(i);
        for (int pass = 0; pass < 4; ++pass)
            ++_histograms[pass][byte_of(bits, pass)];
    }

    // Bytes 0 to 2: plain stable counting passes.
    for (int pass = 0; pass < 3; ++pass) {
        const uint32_t* histogram = _histograms[pass];
        _offsets[0] = 0;
        for (int value = 1; value < 256; ++value)
            _offsets[value] = _offsets[value - 1] + histogram[value - 1];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = _ranks[i];
            _scratch[_offsets[byte_of(bits_of(index), pass)]++] = index;
        }
        std::swap(_ranks, _scratch);
    }

    // Byte 3 holds the sign and the exponent's high bits. Negative keys go
    // first, the largest byte (the most negative) leading; the lower passes
    // left each negative bucket in ascending magnitude, so it is filled from
    // its end to come out ascending in value.
    const uint32_t* histogram = _histograms[3];
    uint32_t negatives = 0;
    for (int value = 128; value < 256; ++value)
        negatives += histogram[value];
    _offsets[0] = negatives;
    for (int value = 1; value < 128; ++value)
        _offsets[value] = _offsets[value - 1] + histogram[value - 1];
    // For negative byte values the offset is the end of the bucket.
    _offsets[255] = histogram[255];
    for (int value = 254; value >= 128; --value)
        _offsets[value] = _offsets[value + 1] + histogram[value];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = _ranks[i];
        const uint32_t value = byte_of(bits_of(index), 3);
        if (value < 128)
            _scratch[_offsets[value]++] = index;
        else
            _scratch[--_offsets[value]] = index;
    }
    std::swap(_ranks, _scratch);
    return _ranks.data();
}
