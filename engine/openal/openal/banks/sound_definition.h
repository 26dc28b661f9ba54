#pragma once
// SoundDefinition: one "sound" of a sound bank: levels, source settings and
// the variations a cue chooses from when it is played. Read-only once the
// bank is loaded, but for the memory of the variation chosen last.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace openal {

class SoundBank;
class SoundDefinition;
class Wave;

// What a voice's source is set to.
struct SourceSettings {
    static constexpr int32_t POSITIONING_2D = 0;
    static constexpr int32_t POSITIONING_3D = 1;
    static constexpr int32_t ATTENUATION_LINEAR = 0;
    static constexpr int32_t ATTENUATION_NONE = 1;

    float cone_inner_angle = 360.0f;
    float cone_outer_angle = 360.0f;
    float cone_outer_gain = 0.0f;
    float min_gain = 0.0f;
    float max_gain = 1.0f;
    // Metres: where the sound has faded out.
    float zero_distance = 10.0f;
    float reverb = 0.0f;
    int32_t positioning = POSITIONING_3D;
    int32_t attenuation = ATTENUATION_LINEAR;
    bool occlusion = true;
    bool inverted_occlusion = false;
    bool disable_direct_path = false;
    float air_absorption_factor = 0.0f;
};

// Linear gain and pitch ratio; the random ranges in decibels and semitones.
struct SoundLevels {
    float gain = 1.0f;
    float pitch = 1.0f;
    float random_gain = 0.0f;
    float random_pitch = 0.0f;
};

struct SequenceEvent {
    static constexpr int32_t PLAY = 0;
    // Until the sounds started so far have ended.
    static constexpr int32_t WAIT_FOR_SOUNDS = 1;
    static constexpr int32_t WAIT_TIME = 2;

    int32_t kind = PLAY;
    SoundDefinition* sound = nullptr;
    float min = 0.0f;
    float max = 0.0f;
};

struct SequenceDefinition {
    std::vector<SequenceEvent> events;
    bool synchronized_start = false;
};

struct CrossfadePoint {
    float at = 0.0f;
    float blend[2] = {1.0f, 1.0f};
    float pitch[2] = {1.0f, 1.0f};
};

struct CrossfadeDefinition {
    static constexpr int32_t MAX_SOUNDS = 2;

    int32_t count = 0;
    // Either may be null: a name that did not resolve.
    SoundDefinition* sounds[MAX_SOUNDS] = {nullptr, nullptr};
    std::vector<CrossfadePoint> points;
};

struct ParametricKey {
    float t = 0.0f;
    float blend = 0.0f;
    float pitch = 0.0f;
};

struct ParametricCurve {
    float min_t = 0.0f;
    float max_t = 0.0f;
    bool empty = true;
    // Sorted by t, each position once.
    std::vector<ParametricKey> keys;

    // A key at a position already held replaces that key's values.
    void add_key(const ParametricKey& key);
};

struct ParametricEntry {
    SoundDefinition* sound = nullptr;
    ParametricCurve curve;
};

struct ParametricDefinition {
    std::vector<ParametricEntry> entries;
};

struct QueueDefinition {
    std::vector<SoundDefinition*> sounds;
};

struct DistanceMap {
    struct Entry {
        float max_distance = 1.0f;
        SoundDefinition* sound = nullptr;
    };
    std::vector<Entry> entries;

    // The first sound whose range reaches past d metres; null when none does.
    SoundDefinition* choose(float d) const;
};

struct ParameterMap {
    struct Entry {
        std::string key;
        std::string value;
        SoundDefinition* sound = nullptr;
    };
    using Parameters = std::map<std::string, std::string>;
    std::vector<Entry> entries;

    // The play request's parameters come before the listener's.
    SoundDefinition* choose(const Parameters& listener, const Parameters& request) const;
};

class Variation {
public:
    struct Next {
        int32_t index = 0;
        float weight = 0.0f;
    };

    explicit Variation(SoundDefinition* owner) : owner(owner) {}

    // An index from the next list; the caller wraps it by the variation count.
    int32_t choose_next() const;
    void prime() const;
    bool is_looping() const;
    float duration() const;

    SoundDefinition* owner;
    // One of these is set by the reader; none when nothing resolved.
    Wave* wave = nullptr;
    SoundDefinition* sound = nullptr;
    std::unique_ptr<SequenceDefinition> sequence;
    std::unique_ptr<CrossfadeDefinition> crossfade;
    std::unique_ptr<ParametricDefinition> parametric;
    std::unique_ptr<QueueDefinition> queue;
    std::unique_ptr<DistanceMap> distance_map;
    std::unique_ptr<ParameterMap> parameter_map;
    bool silent = true;
    float weight = 1.0f;
    bool monitor = false;
    std::vector<Next> next;
};

class SoundDefinition {
public:
    explicit SoundDefinition(SoundBank* bank) : bank(bank) {}

    kvl::idstring name() const { return _name; }

    // Multiplies gain and pitch by the levels and their random factors; null
    // when there is nothing to play.
    Variation* choose_variation(float& gain, float& pitch);
    bool is_looping() const;
    // Seconds, at least 1.0: an estimate from what is loaded.
    float duration() const;
    void prime() const;
    void prime_when_played() const;
    SoundDefinition* crossfade_target() const;

    kvl::idstring category;
    kvl::idstring echo;
    kvl::idstring group;
    bool has_custom_distances = false;
    int32_t priority = 0;
    int32_t max_instances_soft = 100;
    int32_t max_instances_hard = 100;
    SoundBank* bank;
    SourceSettings source;
    SoundLevels levels;
    bool loop = false;
    bool random_offset = false;
    bool ambient = false;
    std::vector<std::unique_ptr<Variation>> variations;
    int32_t last_index = -1;
    // The variation that may not come next; -1 for none.
    int32_t last_played = -1;
    // (bank, sound); a null bank is this definition's own.
    std::vector<std::pair<kvl::idstring, kvl::idstring>> prime_list;
    kvl::idstring crossfade_with;
    float crossfade_time = 0.2f;

private:
    // Set once, by the bank that reads the definition.
    friend class SoundBank;
    kvl::idstring _name;
};

} // namespace openal
