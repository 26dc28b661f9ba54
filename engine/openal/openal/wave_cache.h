#pragma once
// Counts the bytes of loaded waves against a budget and drops waves that no
// world plays once the budget is passed.
#include <cstdint>

namespace openal {

class WaveCache {
public:
    uint64_t budget() const { return _budget; }
    void set_budget(uint64_t bytes) { _budget = bytes; }
    // The per-frame eviction step; nothing is loaded yet, so nothing to drop.
    void update() {}

private:
    uint64_t _budget = 0;
};

} // namespace openal
