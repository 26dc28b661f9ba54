#pragma once
// Sound groups: defaults that sound definitions take from their group, and
// the device's table of them.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>

namespace kvl {
class Node;
}

namespace openal {

struct SoundGroup {
    // How a group mixes.
    static constexpr int32_t MIX_NORMAL = 0;
    static constexpr int32_t MIX_DIALOG = 1;
    static constexpr int32_t MIX_FULL = 2;

    kvl::idstring name;
    kvl::idstring category;
    int32_t priority = 0;
    float reference_distance = 1.0f;
    float zero_distance = 10.0f;
    float reverb = 0.0f;
    float air_absorption_factor = 0.0f;
    // Linear gain and pitch ratio (the configuration gives decibels and semitones).
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t mix = MIX_NORMAL;

    // Reads the attributes that are present; the others keep their values.
    void read(const kvl::Node& node);
};

class SoundGroupTable {
public:
    // The group of that name; a name not in the table gets a new group with
    // the defaults (its own name left empty).
    SoundGroup& lookup(kvl::idstring name);
    // Null when the table does not hold the name.
    const SoundGroup* find(kvl::idstring name) const;
    size_t size() const { return _groups.size(); }
    void clear() { _groups.clear(); }

private:
    std::map<kvl::idstring, std::unique_ptr<SoundGroup>> _groups;
};

} // namespace openal
