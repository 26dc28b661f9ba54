// Voice allocation: a free voice when the weakest claim is within its hard
// limit, else the weakest playing voice is stolen, unless the request is
// itself the weakest.
#include "openal/banks/sound_definition.h"
#include "openal/device/device.h"
#include "openal/instances/playing_instance.h"
#include "openal/objects/sound_object.h"
#include "openal/source/source.h"
#include "openal/world/world.h"

#include <map>

namespace openal {

namespace {

struct VoiceRecord {
    const SoundDefinition* definition = nullptr;
    int32_t priority = 0;
    int32_t count = 0;
    int32_t soft_limit = 0;
    int32_t hard_limit = 0;
    float started_at = 0.0f;
    float distance = 0.0f;
    bool steal_by_distance = false;
    Source* source = nullptr;

    bool over_hard() const { return count > hard_limit; }
    bool over_soft() const { return count > soft_limit; }
};

// Whether a is weaker than b, by the first rule that tells them apart.
bool weaker(const VoiceRecord& a, const VoiceRecord& b) {
    if (a.over_hard() != b.over_hard()) return a.over_hard();
    if (a.over_soft() != b.over_soft()) return a.over_soft();
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.count != b.count) return a.count > b.count;
    if (a.steal_by_distance != b.steal_by_distance) return a.steal_by_distance;
    if (a.steal_by_distance) {
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.started_at < b.started_at;
    }
    if (a.started_at != b.started_at) return a.started_at < b.started_at;
    return a.distance > b.distance;
}

} // namespace

Source* World::allocate_source(SoundObject* sound, SoundDefinition* definition, Source* excluded,
                               bool steal_by_distance) {
    if (!_device->enabled()) return nullptr;
    std::map<const SoundDefinition*, int32_t> counts;
    ++counts[definition];
    Source* free_source = nullptr;
    for (Source* source : _voices) {
        if (source->owner && source != excluded) ++counts[source->owner->context().definition];
        if (source->is_free()) free_source = source;
    }

    VoiceRecord weakest;
    weakest.definition = definition;
    weakest.priority = definition->priority;
    weakest.count = counts[definition];
    weakest.soft_limit = definition->max_instances_soft;
    weakest.hard_limit = definition->max_instances_hard;
    weakest.started_at = _time;
    weakest.distance = distance(*sound);
    weakest.steal_by_distance = steal_by_distance;
    for (Source* source : _voices) {
        if (!source->owner || source == excluded) continue;
        const InstanceContext& context = source->owner->context();
        VoiceRecord record;
        record.definition = context.definition;
        record.priority = context.owner->priority;
        record.count = counts[context.definition];
        record.soft_limit = context.definition->max_instances_soft;
        record.hard_limit = context.definition->max_instances_hard;
        record.started_at = context.created_at;
        record.distance = distance(*context.sound);
        record.steal_by_distance = context.options.steal_by_distance;
        record.source = source;
        if (weaker(record, weakest)) weakest = record;
    }
    if (!weakest.over_hard() && free_source) return free_source;
    if (!weakest.source) return nullptr;
    // Destroying the owner gives the voice back free.
    remove_instance(weakest.source->owner);
    return weakest.source;
}

} // namespace openal
