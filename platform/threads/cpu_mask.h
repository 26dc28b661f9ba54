#pragma once
// A set of logical CPUs by their kernel numbers. Machines with more than 32 (or 64)
// logical CPUs exist, so masks are never squeezed into one machine word.
#include <bitset>
#include <cstddef>

namespace platform {

class CpuMask {
public:
    static constexpr int kMaxCpus = 1024;

    CpuMask() = default;
    static CpuMask of(int cpu) {
        CpuMask mask;
        mask.set(cpu);
        return mask;
    }

    void set(int cpu) {
        if (cpu >= 0 && cpu < kMaxCpus)
            _bits.set(static_cast<size_t>(cpu));
    }
    bool test(int cpu) const { return cpu >= 0 && cpu < kMaxCpus && _bits.test(static_cast<size_t>(cpu)); }
    bool empty() const { return _bits.none(); }
    int count() const { return static_cast<int>(_bits.count()); }
    // Lowest CPU in the set, or -1 when empty.
    int first() const {
        for (int cpu = 0; cpu < kMaxCpus; ++cpu)
            if (test(cpu))
                return cpu;
        return -1;
    }

    CpuMask& operator|=(const CpuMask& other) {
        _bits |= other._bits;
        return *this;
    }
    bool operator==(const CpuMask& other) const { return _bits == other._bits; }

private:
    std::bitset<kMaxCpus> _bits;
};

} // namespace platform
