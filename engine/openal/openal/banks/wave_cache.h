#pragma once
// WaveCache: counts the bytes of loaded waves against a budget. Waves that
// are not resident are kept oldest use first; while the total passes the
// budget, each update drops the oldest one that no world plays.
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace openal {

class Wave;

class WaveCache {
public:
    // Bytes; 64 bits, so that budgets of 2048 MB and more stay positive.
    int64_t budget() const { return _budget; }
    void set_budget(int64_t bytes) { _budget = bytes; }
    int64_t total() const { return _total; }
    uint64_t clock() const { return _clock; }

    void add(Wave* wave, int64_t bytes);
    void remove(Wave* wave, int64_t bytes);
    void touch(Wave* wave);
    // At most one wave leaves memory per step.
    void evict_step();
    void update() { evict_step(); }

    bool holds(const Wave* wave) const;
    // The non-resident waves, oldest use first.
    const std::multimap<uint64_t, Wave*>& by_age() const { return _by_age; }

private:
    void forget_use(Wave* wave);

    int64_t _budget = std::numeric_limits<int32_t>::max();
    int64_t _total = 0;
    uint64_t _clock = 0;
    std::unordered_map<Wave*, uint64_t> _last_use;
    std::multimap<uint64_t, Wave*> _by_age;
    std::set<Wave*> _resident_set;
};

} // namespace openal
