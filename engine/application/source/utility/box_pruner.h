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
