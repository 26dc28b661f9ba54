#include "openal/banks/sound_group.h"

#include "openal/device/conversions.h"

#include "korvelx/config/node.h"

namespace openal {

void SoundGroup::read(const kvl::Node& node) {
    node.get_parameter(kvl::idstring("name"), name);
    node.get_parameter(kvl::idstring("category"), category);
    int value = priority;
    if (node.get_parameter(kvl::idstring("priority"), value)) priority = value;
    node.get_parameter(kvl::idstring("reference_distance"), reference_distance);
    node.get_parameter(kvl::idstring("zero_distance"), zero_distance);
    node.get_parameter(kvl::idstring("reverb"), reverb);
    node.get_parameter(kvl::idstring("air_absorption_factor"), air_absorption_factor);
    float decibels = 0.0f;
    if (node.get_parameter(kvl::idstring("gain"), decibels)) gain = decibels_to_gain(decibels);
    float semitones = 0.0f;
    if (node.get_parameter(kvl::idstring("pitch"), semitones)) pitch = semitones_to_pitch(semitones);
    if (node.has_parameter(kvl::idstring("mix"))) {
        const std::string& text = node.parameter(kvl::idstring("mix"));
        mix = text == "dialog" ? MIX_DIALOG : text == "full" ? MIX_FULL : MIX_NORMAL;
    }
}

SoundGroup& SoundGroupTable::lookup(kvl::idstring name) {
    std::unique_ptr<SoundGroup>& group = _groups[name];
    if (!group) group = std::make_unique<SoundGroup>();
    return *group;
}

const SoundGroup* SoundGroupTable::find(kvl::idstring name) const {
    const auto found = _groups.find(name);
    return found == _groups.end() ? nullptr : found->second.get();
}

} // namespace openal
