#pragma once
// SourceDriver: what a playing instance does with its voice each frame: the
// place relative to the nearest listener, the gain and pitch composed from
// the definition down to the device's mute, the EFX filters and the
// occlusion probe. It takes the voice when made and frees it when destroyed.
#include "openal/instances/instance_context.h"
#include "openal/world/occlusion_manager.h"

#include "korvelx/utility/maths/matrix4.h"

#include <memory>

namespace openal {

struct Category;
class PlayingInstance;
struct SoundGroup;

class SourceDriver {
public:
    // Throws "Error, source was not free." for a taken source.
    SourceDriver(const InstanceContext& context, PlayingInstance* owner);
    ~SourceDriver();
    SourceDriver(const SourceDriver&) = delete;
    SourceDriver& operator=(const SourceDriver&) = delete;

    void update();
    // The distance fall-off towards the nearest listener, 0 to 1.
    float attenuation();
    // The composed gain before its clamp and the workarounds.
    float total_gain();
    // Drops the occlusion probe (a sound with a forced effect).
    void delete_probe();

    Source& source() const { return *_context.source; }

    float gain = 1.0f;
    float pitch = 1.0f;
    float entry_gain = 1.0f;
    float entry_pitch = 1.0f;
    float lf_gain = 1.0f;
    float hf_gain = 1.0f;
    float internal_crossfade = 1.0f;

private:
    // The sound object's matrix in the space of its nearest listener.
    kvl::Matrix4 listener_relative_transform();

    InstanceContext _context;
    Category* _category;
    SoundGroup* _group;
    std::unique_ptr<OcclusionProbe> _probe;
    bool _probe_registered = false;
    // The nearest listener kept between updates.
    uint32_t _listener_id = 0;
    bool _has_listener = false;
    uint32_t _listener_generation = 0;
    int32_t _countdown = 60;
};

} // namespace openal
