#pragma once
// What every visualizer shares: the arguments of reserving an atom
// instance's render ranges in its effect set's back ends (before the frame's
// buffers are sized) and of writing into them (on a worker thread, after).
// A visualizer keeps its groups per effect set and uses the one of set_index;
// it must consume, in order, exactly the ranges it reserved.
#include "particlesystem/billboard_config.h"
#include "particlesystem/keyed_parameters.h"
#include "particlesystem/operators.h"
#include "particlesystem/particles.h"
#include "particlesystem/simple_linear_controller.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace effects_tng {

class BillboardGroup;
class EffectManager;
class LightPool;

struct ReserveArgs {
    // The atom instance's particle capacity.
    int32_t particle_count = 0;
    std::vector<int32_t>* billboard_ranges = nullptr;
    std::vector<int32_t>* light_ranges = nullptr;
    std::vector<int32_t>* model_ranges = nullptr;
    int32_t set_index = 0;
    LightPool* light_pool = nullptr;
};

struct VisualizerArgs {
    ParticleBlock* block = nullptr;
    // Seconds since the atom started (age − start time).
    float local_time = 0.0f;
    // Into the mold's visualizer channel indices, taken in declaration order.
    const uint32_t** cursor = nullptr;
    // Into the render item's reserved ranges, taken in reservation order.
    const int32_t** billboard_range = nullptr;
    const int32_t** light_range = nullptr;
    const int32_t** model_range = nullptr;
    int32_t set_index = 0;
    LightPool* light_pool = nullptr;
};

// --- Billboard groups: what billboard and trail visualizers share

// The key of a shared billboard group.
using BillboardGroupDescription = kvl::BillboardConfig;

enum BlendMode : int32_t { BLEND_NORMAL = 0, BLEND_PREMULTIPLIED = 1, BLEND_ADD = 2, BLEND_ADD_NO_ALPHA = 3 };
// "normal", "premultiplied", "add", "add_no_alpha"; any other text fails
// with "Unrecognized blend mode " and the text.
BlendMode parse_blend_mode(kvl::idstring text);

// The orientations of billboards (0 to 5) and of trails (6, 7).
enum BillboardType : int32_t {
    BILLBOARD_CAMERA_FACING = 0,
    BILLBOARD_AXIALZ_LOCKED = 1,
    BILLBOARD_NORMAL_LOCKED = 2,
    BILLBOARD_NORMAL_FACING = 3,
    BILLBOARD_SCREEN_ALIGNED = 4,
    BILLBOARD_ROTATION_ALIGNED = 5,
    TRAIL_ORIENTED = 6,
    TRAIL_NORMAL_LOCKED = 7,
};
// The six billboard names; any other text fails with "Unrecognized billboard
// type " and the text.
BillboardType parse_billboard_type(kvl::idstring text);

// (alpha << 24) | (red << 16) | (green << 8) | blue.
inline uint32_t pack_color(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
// The low eight bits of the value truncated toward zero (what is not a
// number gives 0).
uint32_t low_byte(float value);
// The value held to 0..255, truncated.
uint32_t clamped_byte(float value);

// The factor of key 6: the light intensity of the key when the table holds
// it, else the render setting "effect_hdr_scale" (1 without one), times the
// table's global multiplier.
float intensity_factor(kvl::idstring key);
// The render setting "effect_hdr_scale" of the current rendering environment;
// 1 without an environment or the setting.
float effect_hdr_scale();

// The input mode named by the attribute; the empty name fails as
// parse_input_mode says.
InputMode read_visualizer_input_mode(const kvl::Node& node, const char* name);

// One stream channel of a group, stepped by vertex.
struct VertexOut {
    unsigned char* base = nullptr;
    size_t stride = 0;
    template <class T>
    T* at(uint32_t v) const {
        return reinterpret_cast<T*>(base + static_cast<size_t>(v) * stride);
    }
};
VertexOut vertex_channel_of(const kvl::vertexstream& stream, uint32_t key);

// One particle channel, stepped by record; empty when not taken.
struct ParticleIn {
    const unsigned char* base = nullptr;
    size_t stride = 0;
    template <class T>
    const T* at(int32_t i) const {
        return reinterpret_cast<const T*>(base + static_cast<size_t>(i) * stride);
    }
};

// Where the UV offset of a vertex comes from.
struct UVSource {
    InputMode mode = INPUT_CONSTANT;
    // One image cell.
    kvl::Vector2 size{0.0f, 0.0f};
    kvl::Vector2 constant{0.0f, 0.0f};
    // The frame animation of "keys".
    kvl::StepVector2Controller track;
};
// "uv_size", "uv_offset_input" and the constant or the frame animation.
void read_uv_source(const kvl::Node& node, UVSource& uv);
// The UV offset of particle i at time t: its channel, the constant or the
// frame animation (track: the caller's copy of the source's, which remembers
// where it looked).
kvl::Vector2 uv_offset_of(const UVSource& uv, const ParticleIn& channel, int32_t i, float t,
                          kvl::StepVector2Controller& track);

// What configure gives the texture, blend mode and render template fields:
// "texture" (required), "blend_mode" (default "normal") and
// "render_template" (default "VertexColorTextured"; "Halo" is that one too;
// one beginning "effect_" blends normally whatever "blend_mode" says).
void read_billboard_look(const kvl::Node& node, BillboardGroupDescription& description);
// The texture-cache reference read_billboard_look took, given back.
void release_billboard_textures(const BillboardGroupDescription& description);

// One range of n vertices per particle in the group of the set; its index
// goes to the reservation's billboard list.
void reserve_billboard_range(const std::vector<BillboardGroup*>& groups, ReserveArgs& args, int32_t n);
// The group of the set, checked.
BillboardGroup& billboard_group_of(const std::vector<BillboardGroup*>& groups, int32_t set_index);

// --- The billboard visualizer: one vertex record per visible particle

class BillboardVisualizer : public VisualizerStackBase {
public:
    BillboardVisualizer() = default;
    BillboardVisualizer(const BillboardVisualizer&) = delete;
    BillboardVisualizer& operator=(const BillboardVisualizer&) = delete;
    // Gives back the groups and the texture.
    ~BillboardVisualizer() override;

    void declare_access(AccessPattern& pattern) const override;
    void configure(NodeCursor& cursor, CreationContext& context) override;
    std::string type_name() const override { return "Billboard<>"; }
    void reserve_ranges(ReserveArgs& args) const override;
    void process(VisualizerArgs& args) const override;
    float bounding_margin() const override { return _margin < 0.0f ? 0.0f : _margin; }

    const BillboardGroupDescription& description() const { return _description; }
    const std::vector<BillboardGroup*>& groups() const { return _groups; }
    float intensity() const { return _intensity; }
    Channel rotation_channel() const { return _rotation_channel; }
    bool uses_rotation() const { return _uses_rotation; }

private:
    EffectManager* _manager = nullptr;
    BillboardGroupDescription _description;
    std::vector<BillboardGroup*> _groups;
    float _intensity = 1.0f;
    bool _per_particle_age = false;
    float _margin = 0.0f;
    kvl::Vector2 _origo{0.5f, 0.5f};
    BillboardType _type = BILLBOARD_CAMERA_FACING;

    InputMode _size_mode = INPUT_CONSTANT;
    Vector2LinearController _size_keys;
    kvl::Vector2 _size{0.0f, 0.0f};

    InputMode _color_mode = INPUT_CONSTANT;
    Vector3LinearController _color_keys;
    uint32_t _color = 0;

    InputMode _opacity_mode = INPUT_CONSTANT;
    FloatLinearController _opacity_keys;
    uint32_t _opacity = 0;

    kvl::Vector3 _rotation_axis{0.0f, 0.0f, 1.0f};
    InputMode _angle_mode = INPUT_CONSTANT;
    FloatLinearController _angle_keys;
    float _angle = 0.0f;
    bool _uses_rotation = false;
    Channel _rotation_channel = WORLD_ROTATION;

    UVSource _uv;
};

} // namespace effects_tng
