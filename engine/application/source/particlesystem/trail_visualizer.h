#pragma once
// The trail visualizer: each particle drawn as a ribbon through its current
// position and its history of positions and world rotations (kept by the
// trail initializer and simulator). Smooth curve pieces join the samples and
// are cut into control points, one vertex record each, which the billboard
// group's producer turns into the ribbon's quads.
#include "particlesystem/visualizers.h"

#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace effects_tng {

// One point of a trail: rows 0 to 2 of the matrix are its orientation axes,
// row 3 its position; length is the distance along the trail from its head.
struct alignas(16) TrailControlPoint {
    kvl::Matrix4 matrix;
    float length = 0.0f;
};

// The control points of samples P0..Pn with rotations Q0..Qn (quaternions x,
// y, z, w): for each piece, its first sample, tesselation points on a cubic
// curve whose tangents are curvature times the sample distance along the
// samples' z axes, and the last sample at the end; n (tesselation + 1) + 1
// points in all.
void build_trail_control_points(const std::vector<kvl::Vector3>& positions, const std::vector<kvl::GQuat>& rotations,
                                int32_t tesselation, float curvature, std::vector<TrailControlPoint>& out);

class TrailVisualizer : public VisualizerStackBase {
public:
    TrailVisualizer() = default;
    TrailVisualizer(const TrailVisualizer&) = delete;
    TrailVisualizer& operator=(const TrailVisualizer&) = delete;
    // Gives back the groups and the texture.
    ~TrailVisualizer() override;

    void declare_access(AccessPattern& pattern) const override;
    void configure(NodeCursor& cursor, CreationContext& context) override;
    std::string type_name() const override { return "Trail<>"; }
    void reserve_ranges(ReserveArgs& args) const override;
    void process(VisualizerArgs& args) const override;
    float bounding_margin() const override { return 0.0f; }

    const BillboardGroupDescription& description() const { return _description; }
    const std::vector<BillboardGroup*>& groups() const { return _groups; }
    // Vertex records per particle.
    int32_t vertices_per_particle() const { return (_tesselation + 1) * _backlog + 1; }

private:
    float width_at(float d, const ParticleIn& width, int32_t i) const;

    EffectManager* _manager = nullptr;
    BillboardGroupDescription _description;
    std::vector<BillboardGroup*> _groups;
    bool _per_particle_age = false;
    int32_t _backlog = 1;
    int32_t _tesselation = 5;
    float _curvature = 0.1f;
    float _intensity = 1.0f;
    BillboardType _type = TRAIL_NORMAL_LOCKED;

    InputMode _color_mode = INPUT_CONSTANT;
    Vector3LinearController _color_keys;
    kvl::Vector3 _color{0.0f, 0.0f, 0.0f};
    Vector3LinearController _color_multiplier;

    InputMode _opacity_mode = INPUT_CONSTANT;
    FloatLinearController _opacity_keys;
    float _opacity = 0.0f;
    FloatLinearController _opacity_multiplier;

    UVSource _uv;

    InputMode _width_mode = INPUT_CONSTANT;
    FloatLinearController _width_keys;
    float _width = 0.0f;

    bool _tile_uv = false;
    // UV tiles per centimetre of trail.
    float _tiles = 0.01f;
};

} // namespace effects_tng
