// Reading one "sound" node of a bank: its attributes, then each child as a
// variation with what the variation holds.
#include "openal/banks/sound_bank.h"

#include "openal/banks/sound_group.h"
#include "openal/device/conversions.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_split.h"

#include <cstdlib>
#include <string>

namespace openal {

namespace sound_reader {

kvl::idstring id(const char* text) { return kvl::idstring(text); }

// Absent attributes leave the value as it was.
void read_decibels(const kvl::Node& node, const char* name, float& gain) {
    float decibels = 0.0f;
    if (node.get_parameter(id(name), decibels)) gain = decibels_to_gain(decibels);
}

void read_semitones(const kvl::Node& node, const char* name, float& pitch) {
    float semitones = 0.0f;
    if (node.get_parameter(id(name), semitones)) pitch = semitones_to_pitch(semitones);
}

std::vector<std::string> blank_separated(const std::string& text) {
    std::vector<std::string> pieces;
    kvl::split_string(pieces, text, " ", false);
    return pieces;
}

void read_sequence(SequenceDefinition& sequence, const kvl::Node& node, const SoundBank& bank) {
    node.get_parameter(id("synchronized_start"), sequence.synchronized_start);
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        SequenceEvent event;
        if (tag == id("sound")) {
            event.sound = bank.find_sound(child.parameter_id(id("name")));
            if (event.sound) sequence.events.push_back(event);
        } else if (tag == id("wait")) {
            bool timed = false;
            if (child.get_parameter(id("time"), event.min)) {
                event.max = event.min;
                timed = true;
            }
            timed = child.get_parameter(id("min"), event.min) || timed;
            timed = child.get_parameter(id("max"), event.max) || timed;
            event.kind = timed ? SequenceEvent::WAIT_TIME : SequenceEvent::WAIT_FOR_SOUNDS;
            sequence.events.push_back(event);
        } else {
            kvl::log_err << "[OpenAL] Unknown sequence event node " << tag.to_string() << std::endl;
        }
    }
}

void read_crossfade(CrossfadeDefinition& crossfade, const kvl::Node& node, const SoundBank& bank) {
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == id("sound")) {
            const int32_t _num_sounds = crossfade.count;
            constexpr int32_t MAX_SOUNDS = CrossfadeDefinition::MAX_SOUNDS;
            KVL_CHECK(_num_sounds < MAX_SOUNDS);
            crossfade.sounds[crossfade.count++] = bank.find_sound(child.parameter_id(id("name")));
        } else if (tag == id("control_point")) {
            CrossfadePoint point;
            child.get_parameter(id("blend_1"), point.blend[0]);
            child.get_parameter(id("blend_2"), point.blend[1]);
            read_semitones(child, "pitch_1", point.pitch[0]);
            read_semitones(child, "pitch_2", point.pitch[1]);
            child.get_parameter(id("at"), point.at);
            crossfade.points.push_back(point);
        } else {
            kvl::log_err << "[OpenAL] Unexpected node " << tag.to_string() << std::endl;
        }
    }
    if (crossfade.points.size() < 2) {
        CrossfadePoint start;
        start.at = 0.0f;
        start.blend[0] = 1.0f;
        start.blend[1] = 0.0f;
        CrossfadePoint end;
        end.at = 1.0f;
        end.blend[0] = 0.0f;
        end.blend[1] = 1.0f;
        crossfade.points = {start, end};
    }
}

void read_parametric(ParametricDefinition& parametric, const kvl::Node& node, const SoundBank& bank) {
    for (const kvl::Node& child : node.children()) {
        if (child.name() != id("sound")) {
            kvl::log_err << "[OpenAL] Unexpected node " << child.name().to_string() << std::endl;
            continue;
        }
        parametric.entries.emplace_back();
        ParametricEntry& entry = parametric.entries.back();
        entry.sound = bank.find_sound(child.parameter_id(id("name")));
        for (const kvl::Node& key_node : child.children()) {
            if (key_node.name() != id("key")) {
                kvl::log_err << "[OpenAL] Unexpected node " << key_node.name().to_string() << std::endl;
                continue;
            }
            ParametricKey key;
            key_node.get_parameter(id("t"), key.t);
            key_node.get_parameter(id("blend"), key.blend);
            key_node.get_parameter(id("pitch"), key.pitch);
            entry.curve.add_key(key);
        }
    }
}

void read_queue(QueueDefinition& queue, const kvl::Node& node, const SoundBank& bank) {
    for (const kvl::Node& child : node.children()) {
        if (child.name() != id("sound")) continue;
        if (SoundDefinition* sound = bank.find_sound(child.parameter_id(id("name")))) queue.sounds.push_back(sound);
    }
}

void read_distance_map(DistanceMap& map, const kvl::Node& node, const SoundBank& bank) {
    for (const kvl::Node& child : node.children()) {
        if (child.name() != id("sound")) continue;
        DistanceMap::Entry entry;
        child.get_parameter(id("max_distance"), entry.max_distance);
        const kvl::idstring name = child.parameter_id(id("name"));
        entry.sound = bank.find_sound(name);
        if (entry.sound)
            map.entries.push_back(entry);
        else
            kvl::log_err << "[OpenAL] Distance sound " << name.to_string() << " not found in bank "
                         << bank.name().to_string() << std::endl;
    }
}

void read_parameter_map(ParameterMap& map, const kvl::Node& node, const SoundBank& bank) {
    for (const kvl::Node& child : node.children()) {
        if (child.name() != id("sound")) continue;
        ParameterMap::Entry entry;
        child.get_parameter(id("key"), entry.key);
        child.get_parameter(id("value"), entry.value);
        const kvl::idstring name = child.parameter_id(id("name"));
        entry.sound = bank.find_sound(name);
        if (entry.sound)
            map.entries.push_back(entry);
        else
            kvl::log_err << "[OpenAL] Parameter sound " << name.to_string() << " not found in bank "
                         << bank.name().to_string() << std::endl;
    }
}

} // namespace sound_reader

void ParametricCurve::add_key(const ParametricKey& key) {
    auto at = keys.begin();
    while (at != keys.end() && at->t < key.t) ++at;
    if (at != keys.end() && at->t == key.t) {
        at->blend = key.blend;
        at->pitch = key.pitch;
    } else {
        keys.insert(at, key);
    }
    if (empty) {
        min_t = max_t = key.t;
        empty = false;
    } else {
        if (key.t < min_t) min_t = key.t;
        if (key.t > max_t) max_t = key.t;
    }
}

void SoundBank::read_sound(SoundDefinition& sound, const kvl::Node& node) {
    using sound_reader::id;
    sound.bank = this;
    node.get_parameter(id("name"), sound._name);
    node.get_parameter(id("echo"), sound.echo);
    node.get_parameter(id("group"), sound.group);
    const SoundGroup* group = nullptr;
    if (!sound.group.empty() && _context.groups) group = _context.groups->find(sound.group);
    if (group) {
        sound.priority = group->priority;
        sound.category = group->category;
    }
    node.get_parameter(id("category"), sound.category);
    node.get_parameter(id("priority"), sound.priority);
    node.get_parameter(id("max_instances_soft"), sound.max_instances_soft);
    node.get_parameter(id("max_instances_hard"), sound.max_instances_hard);
    node.get_parameter(id("has_custom_distances"), sound.has_custom_distances);

    // Custom distances keep the sound's own numbers, whatever its group says.
    const SoundGroup* distances = sound.has_custom_distances ? nullptr : group;
    SourceSettings& source = sound.source;
    if (distances) {
        float multiplier = 1.0f;
        node.get_parameter(id("zero_distance_multiplier"), multiplier);
        source.zero_distance = distances->zero_distance * multiplier;
    } else {
        node.get_parameter(id("zero_distance"), source.zero_distance);
    }
    node.get_parameter(id("cone_inner_angle"), source.cone_inner_angle);
    node.get_parameter(id("cone_outer_angle"), source.cone_outer_angle);
    sound_reader::read_decibels(node, "cone_outer_gain", source.cone_outer_gain);
    node.get_parameter(id("min_gain"), source.min_gain);
    node.get_parameter(id("max_gain"), source.max_gain);
    const std::string& positioning = node.parameter(id("positioning"));
    if (positioning == "2d") source.positioning = SourceSettings::POSITIONING_2D;
    if (positioning == "3d") source.positioning = SourceSettings::POSITIONING_3D;
    const std::string& attenuation = node.parameter(id("attenuation"));
    if (attenuation == "linear") source.attenuation = SourceSettings::ATTENUATION_LINEAR;
    if (attenuation == "none") source.attenuation = SourceSettings::ATTENUATION_NONE;
    node.get_parameter(id("occlusion"), source.occlusion);
    node.get_parameter(id("inverted_occlusion"), source.inverted_occlusion);
    if (source.inverted_occlusion) source.occlusion = true;
    node.get_parameter(id("reverb"), source.reverb);
    if (distances) source.reverb += distances->reverb;
    node.get_parameter(id("disable_direct_path"), source.disable_direct_path);
    if (distances) source.air_absorption_factor = distances->air_absorption_factor;

    sound_reader::read_decibels(node, "gain", sound.levels.gain);
    sound_reader::read_semitones(node, "pitch", sound.levels.pitch);
    node.get_parameter(id("random_gain"), sound.levels.random_gain);
    node.get_parameter(id("random_pitch"), sound.levels.random_pitch);
    node.get_parameter(id("loop"), sound.loop);
    node.get_parameter(id("random_offset"), sound.random_offset);
    node.get_parameter(id("ambient"), sound.ambient);

    for (const kvl::Node& child : node.children()) {
        sound.variations.push_back(std::make_unique<Variation>(&sound));
        read_variation(sound, *sound.variations.back(), child);
    }

    kvl::idstring wave;
    kvl::idstring wave_bank;
    const bool has_wave = node.get_parameter(id("wave"), wave);
    node.get_parameter(id("bank"), wave_bank);
    if (!has_wave && sound.variations.empty()) wave = sound.name();
    if (!wave.empty()) {
        auto variation = std::make_unique<Variation>(&sound);
        variation->wave = resolve_wave(wave, wave_bank);
        variation->silent = false;
        sound.variations.push_back(std::move(variation));
    }
    if (sound.variations.empty())
        kvl::log_err << "[OpenAL] No variations for sound " << sound.name().to_string() << std::endl;

    for (const std::string& piece : sound_reader::blank_separated(node.parameter(id("prime_when_played")))) {
        const size_t slash = piece.find('/');
        if (slash == std::string::npos)
            sound.prime_list.emplace_back(kvl::idstring(), kvl::idstring(piece.c_str()));
        else
            sound.prime_list.emplace_back(kvl::idstring(piece.substr(0, slash).c_str()),
                                          kvl::idstring(piece.substr(slash + 1).c_str()));
    }
    node.get_parameter(id("crossfade_with"), sound.crossfade_with);
    node.get_parameter(id("crossfade_time"), sound.crossfade_time);
}

void SoundBank::read_variation(SoundDefinition& sound, Variation& variation, const kvl::Node& node) {
    using sound_reader::id;
    node.get_parameter(id("weight"), variation.weight);
    node.get_parameter(id("monitor"), variation.monitor);
    variation.silent = false;
    const kvl::idstring tag = node.name();
    if (tag == id("wave")) {
        variation.wave = resolve_wave(node.parameter_id(id("name")), node.parameter_id(id("bank")));
        if (!variation.wave)
            kvl::log_err << "[OpenAL] Error loading soundbank " << _name.to_string() << ", sound "
                         << sound.name().to_string() << " - wave not found: " << node.parameter(id("name"))
                         << std::endl;
    } else if (tag == id("sound")) {
        const kvl::idstring name = node.parameter_id(id("name"));
        variation.sound = find_sound(name);
        if (!variation.sound)
            kvl::log_err << "[OpenAL] Error loading soundbank " << _name.to_string() << ", sound "
                         << sound.name().to_string() << " - sound not found: " << name.to_string() << std::endl;
    } else if (tag == id("silent")) {
        variation.silent = true;
    } else if (tag == id("sequence")) {
        variation.sequence = std::make_unique<SequenceDefinition>();
        sound_reader::read_sequence(*variation.sequence, node, *this);
    } else if (tag == id("crossfade")) {
        variation.crossfade = std::make_unique<CrossfadeDefinition>();
        sound_reader::read_crossfade(*variation.crossfade, node, *this);
    } else if (tag == id("parametric")) {
        variation.parametric = std::make_unique<ParametricDefinition>();
        sound_reader::read_parametric(*variation.parametric, node, *this);
    } else if (tag == id("queue")) {
        variation.queue = std::make_unique<QueueDefinition>();
        sound_reader::read_queue(*variation.queue, node, *this);
    } else if (tag == id("distance_map")) {
        variation.distance_map = std::make_unique<DistanceMap>();
        sound_reader::read_distance_map(*variation.distance_map, node, *this);
    } else if (tag == id("parameter_map")) {
        variation.parameter_map = std::make_unique<ParameterMap>();
        sound_reader::read_parameter_map(*variation.parameter_map, node, *this);
    } else {
        kvl::log_err << "[OpenAL] Unknown node " << tag.to_string() << std::endl;
        variation.silent = true;
    }
    if (node.has_parameter(id("next_variation"))) {
        for (const std::string& piece : sound_reader::blank_separated(node.parameter(id("next_variation"))))
            variation.next.push_back({std::atoi(piece.c_str()), 0.0f});
        const std::vector<std::string> weights =
            sound_reader::blank_separated(node.parameter(id("next_variation_weights")));
        for (size_t i = 0; i < weights.size() && i < variation.next.size(); ++i)
            variation.next[i].weight = static_cast<float>(std::atof(weights[i].c_str()));
    }
}

} // namespace openal
