#pragma once
// RadixSorter: orders 32-bit float keys by value with a least-significant-
// byte-first radix sort of their bit patterns, four passes of eight bits.
// The histograms and offset tables are the sorter's own, so sorters on
// different threads do not disturb each other; one sorter serves one thread
// at a time.
#include <cstdint>
#include <vector>

class RadixSorter {
public:
    // The indices of the n keys from the most negative key to the largest.
    // Equal keys that are not negative keep their input order; equal
    // negative keys come out in reverse input order, and -0 comes before +0.
    // The array stays valid until the next sort.
    const uint32_t* sort(const float* keys, uint32_t n);

    // The ranks of the last sort.
    const uint32_t* ranks() const { return _ranks.data(); }

private:
    // The index arrays keep their storage while n stays the same.
    std::vector<uint32_t> _ranks;
    std::vector<uint32_t> _scratch;
    uint32_t _length = 0;
    uint32_t _histograms[4][256];
    uint32_t _offsets[256];
};
