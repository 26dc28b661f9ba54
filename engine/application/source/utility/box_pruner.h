#pragma once
// Bipartite box pruning: every pair of overlapping axis-aligned boxes, one
// from each of two sets. Both sets are ordered by their minimum on x, swept
// against each other, and only boxes whose x intervals meet are tested on y
// and z. The first set's records belong to the caller and only point to their
// boxes; the second set's records hold their boxes.
#include "radix_sorter.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// The maximum corner, then the minimum corner.
struct PruningBox {
    float max[3];
    float min[3];
};

// A record of the second set: one float of the caller's, then the box.
struct PruningRecord {
    float value;
    PruningBox box;
};
static_assert(sizeof(PruningRecord) == 28);

// (index in the first set, index in the second set).
struct PrunedPair {
    uint32_t first;
    uint32_t second;
    bool operator==(const PrunedPair&) const = default;
};

// The pruner reads a first-set record only through its first field, a pointer
// to its box; whatever follows belongs to the caller.
struct FirstSetView {
    const std::byte* records = nullptr;
    size_t stride = 0;
    uint32_t count = 0;

    const PruningBox& box(uint32_t i) const {
        return **reinterpret_cast<const PruningBox* const*>(records + i * stride);
    }
};

// Boxes held inside equally spaced records, each at the same place.
struct StridedBoxes {
    const std::byte* first = nullptr; // the first record's box
    size_t stride = 0;
    uint32_t count = 0;

    const PruningBox& box(uint32_t i) const {
        return *reinterpret_cast<const PruningBox*>(first + i * stride);
    }
};

// The boxes of records that embed a PruningBox as their member `box`.
template <class Record>
StridedBoxes strided_boxes(const Record* records, size_t count) {
    static_assert(std::is_standard_layout_v<Record>, "the box is found at a fixed place in the record");
    static_assert(std::is_same_v<decltype(Record::box), PruningBox>, "a record embeds its box");
    return {reinterpret_cast<const std::byte*>(records) + offsetof(Record, box), sizeof(Record),
            static_cast<uint32_t>(count)};
}

// A pair of boxes whose minima on x are exactly equal meets both sweeps'
// conditions: either both report it, or only the first does.
enum class EqualMinima { BOTH_SWEEPS, FIRST_SWEEP_ONLY };

// The sweep of every pruner, over two sets already sorted by their minimum on
// x (a_sorted and b_sorted list their indices in that order). The x test is
// inclusive, the y and z tests are strict, so boxes that only touch on y or z
// are not paired. Appends (a index, b index) pairs: those of a against b,
// then those of b against a.
template <class SetA, class SetB>
void sweep_sorted(const SetA& a, const uint32_t* a_sorted, const SetB& b, const uint32_t* b_sorted,
                  EqualMinima equal_minima, std::vector<PrunedPair>& pairs) {
    constexpr int x = 0, y = 1, z = 2;
    const auto across = [](const PruningBox& p, const PruningBox& q) {
        return p.max[y] > q.min[y] && q.max[y] > p.min[y] && p.max[z] > q.min[z] && q.max[z] > p.min[z];
    };
    const uint32_t a_count = a.count;
    const uint32_t b_count = b.count;

    // Each box of a against the b boxes whose minimum lies in its x interval.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < a_count; ++i) {
        const uint32_t a_index = a_sorted[i];
        const PruningBox& a_box = a.box(a_index);
        const float a_min = a_box.min[x];
        while (cursor < b_count && b.box(b_sorted[cursor]).min[x] < a_min)
            ++cursor;
        const float a_max = a_box.max[x];
        for (uint32_t j = cursor; j < b_count; ++j) {
            const uint32_t b_index = b_sorted[j];
            const PruningBox& b_box = b.box(b_index);
            if (b_box.min[x] > a_max)
                break;
            if (across(a_box, b_box))
                pairs.push_back({a_index, b_index});
        }
    }

    // Each box of b against the a boxes whose minimum lies in its x interval;
    // those starting where the b box starts were met above when asked.
    const bool skip_equal = equal_minima == EqualMinima::FIRST_SWEEP_ONLY;
    cursor = 0;
    for (uint32_t j = 0; j < b_count; ++j) {
        const uint32_t b_index = b_sorted[j];
        const PruningBox& b_box = b.box(b_index);
        const float b_min = b_box.min[x];
        while (cursor < a_count) {
            const float a_min = a.box(a_sorted[cursor]).min[x];
            if (!(a_min < b_min || (skip_equal && a_min == b_min)))
                break;
            ++cursor;
        }
        const float b_max = b_box.max[x];
        for (uint32_t i = cursor; i < a_count; ++i) {
            const uint32_t a_index = a_sorted[i];
            const PruningBox& a_box = a.box(a_index);
            if (a_box.min[x] > b_max)
                break;
            if (across(a_box, b_box))
                pairs.push_back({a_index, b_index});
        }
    }
}

template <class Record>
FirstSetView first_set_view(const std::vector<Record>& records) {
    static_assert(std::is_standard_layout_v<Record>, "the box pointer must be the record's first field");
    static_assert(std::is_convertible_v<decltype(Record::box), const PruningBox*>,
                  "a first-set record points to its box");
    static_assert(offsetof(Record, box) == 0, "the box pointer must be the record's first field");
    return {reinterpret_cast<const std::byte*>(records.data()), sizeof(Record), static_cast<uint32_t>(records.size())};
}

// The one-call form: appends the pairs of a and b to pairs in the order found;
// false (nothing appended) when either set is empty. A pair whose two boxes
// have exactly the same minimum on x is found by both sweeps and appended twice.
bool box_prune(const FirstSetView& a, const std::vector<PruningRecord>& b, std::vector<PrunedPair>& pairs);

template <class Record>
bool box_prune(const std::vector<Record>& a, const std::vector<PruningRecord>& b, std::vector<PrunedPair>& pairs) {
    return box_prune(first_set_view(a), b, pairs);
}

// The prepared form: the first set is sorted once and pruned against
// second sets as often as needed.
class BoxPruner {
public:
    // Stores the records (which must outlive the pruner's use of them) and
    // sorts their minima on x. The key array grows, never shrinks.
    template <class Record>
    void set_first(const std::vector<Record>& records) {
        set_first(first_set_view(records));
    }
    void set_first(const FirstSetView& records);
    // Stores the second set's records (kept by the caller as well) and sorts
    // their minima on x.
    void set_second(const std::vector<PruningRecord>& records);

    // Appends the pairs of the prepared sets; false when either set is empty.
    bool prune(std::vector<PrunedPair>& pairs) const;

    size_t first_key_capacity() const { return _first_keys.size(); }

private:
    FirstSetView _first;
    std::vector<float> _first_keys; // its size is the capacity
    std::vector<uint32_t> _first_sorted;
    const PruningRecord* _second = nullptr;
    uint32_t _second_count = 0;
    std::vector<float> _second_keys;
    std::vector<uint32_t> _second_sorted;
    RadixSorter _sorter;
};
