#include "box_pruner.h"

namespace {

// The sorting axis and the two overlap axes.
constexpr int sort_axis = 0;
constexpr int overlap_axis_1 = 1;
constexpr int overlap_axis_2 = 2;

// Strict: boxes that only touch do not overlap.
inline bool overlaps_on(const PruningBox& a, const PruningBox& b, int axis) {
    return a.max[axis] > b.min[axis] && b.max[axis] > a.min[axis];
}

inline bool overlaps_across(const PruningBox& a, const PruningBox& b) {
    return overlaps_on(a, b, overlap_axis_1) && overlaps_on(a, b, overlap_axis_2);
}

// Both sweeps over sets already sorted by their minimum on x.
void sweep(const FirstSetView& a, const uint32_t* a_sorted, const PruningRecord* b, uint32_t b_count,
           const uint32_t* b_sorted, std::vector<PrunedPair>& pairs) {
    const uint32_t a_count = a.count;

    // Each box of a against the b boxes whose minimum lies in its x interval.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < a_count; ++i) {
        const uint32_t a_index = a_sorted[i];
        const PruningBox& a_box = a.box(a_index);
        const float a_min = a_box.min[sort_axis];
        while (cursor < b_count && b[b_sorted[cursor]].box.min[sort_axis] < a_min)
            ++cursor;
        const float a_max = a_box.max[sort_axis];
        for (uint32_t j = cursor; j < b_count; ++j) {
            const uint32_t b_index = b_sorted[j];
            const PruningBox& b_box = b[b_index].box;
            if (b_box.min[sort_axis] > a_max)
                break;
            if (overlaps_across(a_box, b_box))
                pairs.push_back({a_index, b_index});
        }
    }

    // Each box of b against the a boxes whose minimum lies in its x interval.
    cursor = 0;
    for (uint32_t j = 0; j < b_count; ++j) {
        const uint32_t b_index = b_sorted[j];
        const PruningBox& b_box = b[b_index].box;
        const float b_min = b_box.min[sort_axis];
        while (cursor < a_count && a.box(a_sorted[cursor]).min[sort_axis] < b_min)
            ++cursor;
        const float b_max = b_box.max[sort_axis];
        for (uint32_t i = cursor; i < a_count; ++i) {
            const uint32_t a_index = a_sorted[i];
            const PruningBox& a_box = a.box(a_index);
            if (a_box.min[sort_axis] > b_max)
                break;
            if (overlaps_across(a_box, b_box))
                pairs.push_back({a_index, b_index});
        }
    }
}

void first_keys(const FirstSetView& a, float* keys) {
    for (uint32_t i = 0; i < a.count; ++i)
        keys[i] = a.box(i).min[sort_axis];
}

void second_keys(const PruningRecord* b, uint32_t count, float* keys) {
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = b[i].box.min[sort_axis];
}

} // namespace

bool box_prune(const FirstSetView& a, const std::vector<PruningRecord>& b, std::vector<PrunedPair>& pairs) {
    if (a.count == 0 || b.empty())
        return false;
    const auto b_count = static_cast<uint32_t>(b.size());

    std::vector<float> keys(a.count > b_count ? a.count : b_count);
    RadixSorter a_sorter;
    first_keys(a, keys.data());
    const uint32_t* a_sorted = a_sorter.sort(keys.data(), a.count);
    RadixSorter b_sorter;
    second_keys(b.data(), b_count, keys.data());
    const uint32_t* b_sorted = b_sorter.sort(keys.data(), b_count);

    sweep(a, a_sorted, b.data(), b_count, b_sorted, pairs);
    return true;
}

void BoxPruner::set_first(const FirstSetView& records) {
    _first = records;
    if (records.count > _first_keys.size())
        _first_keys.resize(records.count);
    first_keys(records, _first_keys.data());
    const uint32_t* sorted = _sorter.sort(_first_keys.data(), records.count);
    _first_sorted.assign(sorted, sorted + records.count);
}

void BoxPruner::set_second(const std::vector<PruningRecord>& records) {
    _second = records.data();
    _second_count = static_cast<uint32_t>(records.size());
    _second_keys.resize(_second_count);
    second_keys(_second, _second_count, _second_keys.data());
    const uint32_t* sorted = _sorter.sort(_second_keys.data(), _second_count);
    _second_sorted.assign(sorted, sorted + _second_count);
}

bool BoxPruner::prune(std::vector<PrunedPair>& pairs) const {
    if (_first.count == 0 || _second_count == 0)
        return false;
    sweep(_first, _first_sorted.data(), _second, _second_count, _second_sorted.data(), pairs);
    return true;
}
