#include "korvelx/scene/model_light_sorter.h"

#include "korvelx/scene/model.h"

namespace kvl {

void LightSorter::set_ambient_source(size_t slot, const AmbientSource& source) {
    _sources.at(slot) = source;
    _cube_valid = false;
}

void LightSorter::clear_ambient_source(size_t slot) {
    _sources.at(slot).reset();
    _cube_valid = false;
}

const AmbientCubeFaces& LightSorter::ambient_cube(const Model& model) {
    if (_cube_valid && _cube_version == model.world_version())
        return _cube;
    const Vector3 at = model.render_world_transform().translation();
    std::array<float, AMBIENT_SOURCES> weights{};
    float first_distance_squared = -1.0f;
    int coincident = -1;
    for (size_t i = 0; i < AMBIENT_SOURCES; ++i) {
        if (!_sources[i])
            continue;
        const Vector3 offset = _sources[i]->position - at;
        const float distance_squared = dot(offset, offset);
        if (distance_squared == 0.0f && coincident < 0)
            coincident = static_cast<int>(i);
        if (first_distance_squared < 0.0f) {
            first_distance_squared = distance_squared;
            weights[i] = 1.0f;
        } else if (distance_squared > 0.0f) {
            weights[i] = first_distance_squared / distance_squared;
        }
    }
    // A source at the model itself would divide by zero: it alone counts.
    if (coincident >= 0) {
        weights.fill(0.0f);
        weights[static_cast<size_t>(coincident)] = 1.0f;
    }
    float sum = 0.0f;
    for (float weight : weights)
        sum += weight;
    _cube = {};
    if (sum > 0.0f)
        for (size_t i = 0; i < AMBIENT_SOURCES; ++i) {
            if (!_sources[i] || weights[i] == 0.0f)
                continue;
            const float share = weights[i] / sum;
            for (size_t face = 0; face < 6; ++face)
                for (size_t k = 0; k < 4; ++k)
                    _cube[face][k] += _sources[i]->faces[face][k] * share;
        }
    _cube_version = model.world_version();
    _cube_valid = true;
    return _cube;
}

} // namespace kvl
