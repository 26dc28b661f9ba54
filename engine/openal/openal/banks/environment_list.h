#pragma once
// The reverb environments of the sound configuration and the current one,
// which may be a blend of two; the device advances a timed blend each frame
// and sends the current reverb to its effect when it changed.
#include "openal/banks/environment.h"

#include "korvelx/collections/idstring.h"

#include <AL/al.h>

#include <vector>

namespace kvl {
class Node;
} // namespace kvl

namespace openal {

class EnvironmentList {
public:
    // The "environments" node: the list anew, keeping the current name when
    // the new list has it, else the first environment.
    void load(const kvl::Node& node);

    int32_t count() const { return static_cast<int32_t>(_environments.size()); }
    kvl::idstring name(int32_t index) const;
    const Environment* find(kvl::idstring name) const;

    // Names not in the list change nothing: there is nothing to copy from.
    void select(kvl::idstring name);
    void blend(kvl::idstring name, float x);
    void set_environment_blend(kvl::idstring a, kvl::idstring b, float x);
    void blend_environment(kvl::idstring name, float time);
    // "echo_distance", "echo_gain_abs", "echo_gain_db"; 0 for anything else.
    float environment_parameter(kvl::idstring environment, kvl::idstring parameter) const;

    // The timed blend, then the reverb to the effect when it changed and
    // effects are active.
    void update(float dt, bool efx_active, ALuint effect, ALuint effect_slot);

    const Environment& current() const { return _current; }
    bool echoes_disabled() const { return _echoes_disabled; }
    bool reverb_auto_gain() const { return _reverb_auto_gain; }
    float echo_distance() const { return _current.echo_distance; }
    float echo_gain() const { return _current.echo_gain; }
    bool dirty() const { return _dirty; }
    float blend_time_left() const { return _blend_time_left; }
    kvl::idstring blend_target() const { return _blend_target; }

private:
    void take_current(const Environment& environment);

    std::vector<Environment> _environments;
    Environment _current;
    bool _echoes_disabled = false;
    bool _reverb_auto_gain = false;
    bool _dirty = false;
    float _blend_time_left = 0.0f;
    kvl::idstring _blend_target;
};

// The reverb as sent: each value held to the range EFX accepts, since
// OpenAL refuses an out-of-range value and keeps the old one.
ReverbProperties clamped_to_efx(const ReverbProperties& reverb);

} // namespace openal
