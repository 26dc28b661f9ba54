#include "culling/culling_box_pruner.h"

namespace culling_manager {

namespace {

template <class Record>
const uint32_t* sort_on_x(RadixSorter& sorter, const Record* records, uint32_t count, std::vector<float>& keys) {
    if (keys.size() < count)
        keys.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = records[i].box.min[0];
    return sorter.sort(keys.data(), count);
}

} // namespace

bool BoxPruner::run(const std::vector<kvl::SphereBoundsEntry>& objects, const std::vector<LightBox>& lights,
                    std::vector<Pair>& pairs) {
    if (objects.empty() || lights.empty())
        return false;
    const auto object_count = static_cast<uint32_t>(objects.size());
    const auto light_count = static_cast<uint32_t>(lights.size());
    // The keys are allocated for each run.
    std::vector<float> object_keys, light_keys;
    const uint32_t* object_order = sort_on_x(_object_sorter, objects.data(), object_count, object_keys);
    const uint32_t* light_order = sort_on_x(_light_sorter, lights.data(), light_count, light_keys);
    sweep_sorted(strided_boxes(objects.data(), object_count), object_order, strided_boxes(lights.data(), light_count),
                 light_order, EqualMinima::FIRST_SWEEP_ONLY, pairs);
    return true;
}

template <class Record>
void IncrementalBoxPruner::Side<Record>::set(const std::vector<Record>& records) {
    boxes = records.data();
    count = static_cast<uint32_t>(records.size());
    if (count == 0) {
        sorted.clear();
        return;
    }
    const uint32_t* order = sort_on_x(sorter, boxes, count, keys);
    sorted.assign(order, order + count);
}

void IncrementalBoxPruner::set_lights(const std::vector<LightBox>& lights) { _lights.set(lights); }

void IncrementalBoxPruner::set_objects(const std::vector<kvl::SphereBoundsEntry>& objects) { _objects.set(objects); }

bool IncrementalBoxPruner::run(std::vector<Pair>& pairs) const {
    if (_objects.count == 0 || _lights.count == 0)
        return false;
    sweep_sorted(strided_boxes(_objects.boxes, _objects.count), _objects.sorted.data(),
                 strided_boxes(_lights.boxes, _lights.count), _lights.sorted.data(), EqualMinima::FIRST_SWEEP_ONLY,
                 pairs);
    return true;
}

} // namespace culling_manager
