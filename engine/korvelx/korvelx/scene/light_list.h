#pragma once
// LightList: the lights that reach one drawn object, as the light assignment
// of its culling manager left them: the candidates found this frame, the three
// nearest, up to eight ordinary and two shadow lights. Culling groups own the
// lists; objects and their renderers only point at them.
#include "korvelx/scene/renderable_object3d.h"

#include <cfloat>
#include <cstdint>
#include <vector>

namespace kvl {
class Light;
}

namespace culling_manager {

class LightList {
public:
    struct KeyedLight {
        kvl::Light* light = nullptr;
        float key = -FLT_MAX;
    };
    static constexpr int32_t ORDINARY_SLOTS = 8;
    static constexpr int32_t SHADOW_SLOTS = 2;
    static constexpr int32_t FURTHER_WORDS = 25;

    // The owner's position and radius are what the assignment measures from.
    explicit LightList(kvl::RenderableObject3D* owner) : owner(owner) {
        if (owner) {
            const float radius = owner->bounding_volume().radius;
            radius_squared = radius * radius;
        }
    }

    // Moved down by every static assignment.
    int32_t& version() { return further[FURTHER_WORDS - 1]; }
    int32_t version() const { return further[FURTHER_WORDS - 1]; }

    std::vector<KeyedLight> candidates;
    KeyedLight nearest[3];
    kvl::Light* ordinary[ORDINARY_SLOTS] = {};
    kvl::Light* shadow[SHADOW_SLOTS] = {};
    int32_t ordinary_count = 0;
    int32_t shadow_count = 0;
    float radius_squared = 0.0f;
    kvl::RenderableObject3D* owner = nullptr;
    // The last word is the version; the others belong to the renderers.
    int32_t further[FURTHER_WORDS] = {};
};

} // namespace culling_manager
