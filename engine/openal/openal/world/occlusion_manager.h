#pragma once
// Occlusion: rays from the nearest listener's occlusion source to each
// playing positioned source, about one ray per update round robin, each
// probe keeping a smoothed history per ray offset.
#include "openal/world/occlusion_settings.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace openal {

class World;

struct OcclusionRayResult {
    uint8_t hit = 0;
    kvl::idstring material;
    float distance = 0.0f;
};

// The application's services; any may be empty. The mask is the
// application's slot mask and the ignored unit the unit's script reference
// (kvl::ScriptReferenceBase), both opaque here.
struct OcclusionHooks {
    std::function<void(OcclusionRayResult&, void* mask, const kvl::Vector3& from, const kvl::Vector3& to,
                       void* ignored_unit)>
        ray;
    std::function<void(std::vector<OcclusionRayResult>&, void* mask, const kvl::Vector3& from,
                       const kvl::Vector3& to, void* ignored_unit)>
        ray_all;
    std::function<void*()> new_mask;
    std::function<void(void*)> delete_mask;
    std::function<void(void* mask, lua_State* L, int first, int last)> mask_from_script;
};

struct OcclusionProbe {
    kvl::Vector3 position;
    void* ignored_unit = nullptr;
    int32_t cursor = 0;
    // Per ray offset; -1 until measured.
    std::vector<float> history;
    bool inverted = false;
    // What the source's direct filter takes: 1 when nothing is occluded.
    float occlusion_low = 1.0f;
    float occlusion_high = 1.0f;
};

class OcclusionManager {
public:
    OcclusionManager(World* world, const OcclusionSettings& settings, const OcclusionHooks& hooks);
    ~OcclusionManager();
    OcclusionManager(const OcclusionManager&) = delete;
    OcclusionManager& operator=(const OcclusionManager&) = delete;

    void set_range(float near_distance, float far_distance) {
        _near = near_distance;
        _far = far_distance;
    }
    void set_mask_from_script(lua_State* L, int first, int last);
    void add_probe(OcclusionProbe* probe) { _probes.push_back(probe); }
    void remove_probe(OcclusionProbe* probe);
    // Visits the probes round robin while the ray budget lasts.
    void update();
    // Every history entry becomes 0, so the next measurement blends with it.
    void reset();

    const OcclusionSettings& settings() const { return _settings; }
    void* mask() const { return _mask; }

private:
    void update_probe(OcclusionProbe& probe);

    OcclusionSettings _settings;
    World* _world;
    float _margin = 50.0f;
    float _near = 300.0f;
    float _far = 1000.0f;
    int32_t _budget_per_update = 1;
    int32_t _budget_left = 1;
    int32_t _cursor = 0;
    void* _mask = nullptr;
    std::vector<OcclusionProbe*> _probes;
    OcclusionHooks _hooks;
};

} // namespace openal
