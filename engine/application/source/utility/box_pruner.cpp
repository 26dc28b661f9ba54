#include "box_pruner.h"

namespace {

constexpr int sort_axis = 0;

// The second set's boxes, inside its records.
StridedBoxes second_boxes(const PruningRecord* b, uint32_t count) { return strided_boxes(b, count); }

void sweep(const FirstSetView& a, const uint32_t* a_sorted, const PruningRecord* b, uint32_t b_count,
           const uint32_t* b_sorted, std::vector<PrunedPair>& pairs) {
    sweep_sorted(a, a_sorted, second_boxes(b, b_count), b_sorted, EqualMinima::BOTH_SWEEPS, pairs);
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
