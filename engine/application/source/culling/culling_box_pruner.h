#pragma once
// The pruners that pair the objects of a light assignment with the light
// boxes that reach them, by sorting both sides on x and sweeping. The
// complete pruner sorts both sides on every run; the incremental one keeps
// the sorted static lights between changes of the static light set. Unlike
// the general box_prune, a pair whose minima on x are equal is reported
// once, so no light takes two of an object's slots.
#include "culling/light_box.h"
#include "culling/sphere_bounds_entry.h"
#include "utility/box_pruner.h"
#include "utility/radix_sorter.h"

#include <cstdint>
#include <vector>

namespace culling_manager {

// {object index, light index}.
using Pair = PrunedPair;

class BoxPruner {
public:
    // Appends every overlapping (object, light) pair; false, appending
    // nothing, when either side is empty.
    bool run(const std::vector<kvl::SphereBoundsEntry>& objects, const std::vector<LightBox>& lights,
             std::vector<Pair>& pairs);

private:
    RadixSorter _object_sorter;
    RadixSorter _light_sorter;
};

class IncrementalBoxPruner {
public:
    // Stores the boxes (which must stay put until the next call) and sorts
    // their minima on x. An empty array leaves the side empty.
    void set_lights(const std::vector<LightBox>& lights);
    void set_objects(const std::vector<kvl::SphereBoundsEntry>& objects);
    // The pairs of the two sides; false when either is empty.
    bool run(std::vector<Pair>& pairs) const;

    uint32_t light_count() const { return _lights.count; }
    const LightBox* lights() const { return _lights.boxes; }

private:
    template <class Record>
    struct Side {
        const Record* boxes = nullptr;
        uint32_t count = 0;
        std::vector<float> keys; // grows, never shrinks
        std::vector<uint32_t> sorted;
        RadixSorter sorter;

        void set(const std::vector<Record>& records);
    };

    Side<kvl::SphereBoundsEntry> _objects;
    Side<LightBox> _lights;
};

} // namespace culling_manager
