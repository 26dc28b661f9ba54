// The world's categories and its ramps of category parameters and of sound
// object controls.
#include "openal/world/world.h"

#include "korvelx/media/sound.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/nice.h"

#include <algorithm>

namespace openal {

Category& World::category(kvl::idstring name) {
    auto it = _categories.find(name);
    if (it == _categories.end()) it = _categories.emplace(name, Category{name}).first;
    return it->second;
}

void World::set_control(kvl::idstring category_name, kvl::idstring parameter, float value) {
    category(category_name).set_parameter(parameter, value);
}

float World::get_control(kvl::idstring category_name, kvl::idstring parameter) {
    return category(category_name).get_parameter(parameter);
}

void World::set_volume(kvl::idstring category_name, float decibels) {
    set_control(category_name, kvl::idstring("gain_db"), decibels);
}

float World::get_volume(kvl::idstring category_name) { return get_control(category_name, kvl::idstring("gain_db")); }

void World::ramp_category_parameter(kvl::idstring category_name, kvl::idstring parameter, float start, float end,
                                    float time) {
    if (time == 0.0f) {
        set_control(category_name, parameter, end);
        return;
    }
    Category* found = &category(category_name);
    auto old = std::find_if(_ramps.begin(), _ramps.end(), [&](const CategoryRamp& ramp) {
        return !ramp.target && ramp.category == found && ramp.parameter == parameter;
    });
    if (old != _ramps.end()) _ramps.erase(old);
    append_ramp(nullptr, found, parameter, start, end, time, nullptr);
}

void World::ramp_control(kvl::Sound* target, kvl::idstring control, float start, float end, float time,
                         kvl::SoundInstance* owner) {
    KVL_CHECK_MSG(time != 0.0f, "duration != 0");
    // A ramp whose owner is gone counts as having none.
    auto old = std::find_if(_ramps.begin(), _ramps.end(), [&](const CategoryRamp& ramp) {
        return ramp.target == target && ramp.parameter == control && ramp.owner.get() == owner;
    });
    if (old != _ramps.end()) _ramps.erase(old);
    append_ramp(target, nullptr, control, start, end, time, owner);
}

void World::append_ramp(kvl::Sound* target, Category* category, kvl::idstring parameter, float start, float end,
                        float time, kvl::SoundInstance* owner) {
    CategoryRamp& ramp = _ramps.emplace_back();
    ramp.target = target;
    ramp.category = category;
    ramp.parameter = parameter;
    ramp.start_value = start;
    ramp.end_value = end;
    ramp.time = time;
    ramp.owner.set(owner);
    ramp.has_owner = owner != nullptr;
    ramp.start_time = _ramp_time;
}

void World::remove_ramps(kvl::Sound* target) {
    std::erase_if(_ramps, [target](const CategoryRamp& ramp) { return ramp.target == target; });
}

void World::apply_ramp(const CategoryRamp& ramp, float value) {
    if (!ramp.target) {
        ramp.category->set_parameter(ramp.parameter, value);
        return;
    }
    // A ramp made for every instance keeps steering every instance; one whose
    // instance is gone steers nothing.
    kvl::SoundInstance* owner = ramp.has_owner ? ramp.owner.get() : kvl::Sound::all_instances();
    ramp.target->set_control(ramp.parameter, value, owner);
}

void World::update_category_ramps() {
    static const kvl::idstring internal_crossfade("internal_crossfade");
    for (size_t i = 0; i < _ramps.size();) {
        CategoryRamp& ramp = _ramps[i];
        if (ramp.time > 0.0f) {
            const float t = (_ramp_time - ramp.start_time) / ramp.time;
            if (t <= 1.0f) {
                KVL_CHECK_MSG(kvl::nice(ramp.start_value) && kvl::nice(ramp.end_value) && kvl::nice(t),
                              "kvl::nice(it->start_value) && kvl::nice(it->end_value) && kvl::nice(t)");
                apply_ramp(ramp, (1.0f - t) * ramp.start_value + t * ramp.end_value);
                ++i;
                continue;
            }
        }
        apply_ramp(ramp, ramp.end_value);
        if (ramp.parameter == internal_crossfade && ramp.end_value == 0.0f) {
            // Applied once more with the owner gone, the end value reaches no instance.
            if (kvl::SoundInstance* owner = ramp.owner.get()) owner->stop();
        }
        KVL_CHECK_MSG(i < _ramps.size(), "it < _ramps.end()");
        _ramps.erase(_ramps.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace openal
