// The billboard visualizer of fluids: one billboard per particle, at the
// particle in centimetres, sized, framed and turned by the particle's state.
#include "particlesystem/physx/fluid_visualizer.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/physx/physx_fluid_manager.h"
#include "particlesystem/visualizers.h"
#include "render/texture_cache.h"

#include "korvelx/config/node.h"
#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Slots of the configuration's textures.
constexpr size_t kDiffuseSlot = 0;
constexpr size_t kBumpNormalSlot = 1;

// A texture the cache must have; without a cache (no renderer) there is
// nothing to draw with and the slot stays empty.
kvl::Texture* fluid_texture(const std::string& name, int32_t type, const char* check) {
    TextureCache* cache = TextureCache::instance();
    if (!cache)
        return nullptr;
    kvl::Texture* texture = cache->get_texture(name, true, type);
    if (!texture)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, check, "Texture " + name + " not found");
    return texture;
}

// Two numbers; one number stands for both.
bool fluid_vector2(const kvl::Node& node, const char* name, kvl::Vector2& out) {
    std::string text;
    if (!node.get_parameter(kvl::idstring(name), text))
        return false;
    float components[2] = {0.0f, 0.0f};
    const int n = std::sscanf(text.c_str(), "%f %f", &components[0], &components[1]);
    if (n == 1)
        components[1] = components[0];
    KVL_CHECK_MSG(n >= 1 && std::isfinite(components[0]) && std::isfinite(components[1]),
                  std::string("Parameter ") + name + " is not a finite number");
    out = {components[0], components[1]};
    return true;
}

struct VertexOut {
    unsigned char* base = nullptr;
    size_t stride = 0;
    float* at(uint32_t v) const { return reinterpret_cast<float*>(base + static_cast<size_t>(v) * stride); }
};

VertexOut fluid_channel(const kvl::vertexstream& stream, uint32_t key) {
    const auto channel = stream.find_channel(key);
    return {channel.base + channel.offset, channel.stride};
}

} // namespace

uint32_t BillboardFluidVisualizer::normal_key() const {
    const bool turned_by_normal = _config.billboard_type == 2 || _config.billboard_type == 3;
    return turned_by_normal ? static_cast<uint32_t>(kvl::CK_BILLBOARD_NORMAL) : static_cast<uint32_t>(kvl::CK_NORMAL);
}

BillboardFluidVisualizer::~BillboardFluidVisualizer() {
    if (_groups && _group)
        _groups->unref(_config);
    // The group's references went with the unref; these are configure's own.
    if (TextureCache* cache = TextureCache::instance())
        for (kvl::Texture* texture : _config.textures)
            if (texture)
                cache->release(texture);
}

void BillboardFluidVisualizer::configure(effects_tng::BillboardGroups& groups, const kvl::Node& node) {
    _hdr_scale = effects_tng::effect_hdr_scale();
    // Each texture lands in the configuration as soon as it is had, so that
    // a later error still gives it back at destruction.
    std::string name;
    if (node.get_parameter(kvl::idstring("texture"), name)) {
        _config.textures[kDiffuseSlot] = fluid_texture(name, TextureCache::NORMAL, "diffuse_texture");
        if (node.get_parameter(kvl::idstring("bump_normal_texture"), name))
            _config.textures[kBumpNormalSlot] = fluid_texture(name, TextureCache::NORMAL, "normal_texture");
    } else {
        name.clear();
        node.get_parameter(kvl::idstring("cube_texture"), name);
        _config.textures[kDiffuseSlot] = fluid_texture(name, TextureCache::CUBEMAP, "diffuse_texture");
        if (node.get_parameter(kvl::idstring("cube_bump_normal_texture"), name))
            _config.textures[kBumpNormalSlot] = fluid_texture(name, TextureCache::CUBEMAP, "normal_texture");
    }
    fluid_vector2(node, "size", _size);
    node.get_parameter(kvl::idstring("per_particle_size"), _per_particle_size);

    std::string blend = "normal";
    node.get_parameter(kvl::idstring("blend_mode"), blend);
    static const char* const blends[] = {"normal", "premultiplied", "add", "add_no_alpha"};
    _config.blend_mode = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (blend == blends[i])
            _config.blend_mode = i;
    if (_config.blend_mode < 0)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unrecognized blend mode " + blend);

    std::string type = "camera_facing";
    node.get_parameter(kvl::idstring("billboard_type"), type);
    static const char* const types[] = {"camera_facing", "axialz_locked",  "normal_locked",
                                        "normal_facing", "screen_aligned", "rotation_aligned"};
    _config.billboard_type = -1;
    for (int32_t i = 0; i < 6; ++i)
        if (type == types[i])
            _config.billboard_type = i;
    if (_config.billboard_type < 0)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Unrecongized billboard type " + type);
    _oriented = _config.billboard_type == 1 || _config.billboard_type == 2 || _config.billboard_type == 3 ||
                _config.billboard_type == 5;
    _rotation_aligned = _config.billboard_type == 5;

    kvl::idstring render_template("VertexColorTextured");
    node.get_parameter(kvl::idstring("render_template"), render_template);
    _config.render_template = render_template;

    _config.channels = {{kvl::CT_FLOAT3, kvl::CK_BILLBOARD_POSITION}, {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_SIZE},
                        {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MIN},   {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_UV_MAX},
                        {kvl::CT_FLOAT2, kvl::CK_BILLBOARD_PIVOT},    {kvl::CT_COLOR32, kvl::CK_COLOR0},
                        {kvl::CT_FLOAT1, kvl::CK_COLOR1}};
    if (_oriented)
        _config.channels.push_back({kvl::CT_FLOAT3, normal_key()});
    if (_rotation_aligned) {
        _config.channels.push_back({kvl::CT_FLOAT3, kvl::CK_BILLBOARD_AXIS_X});
        _config.channels.push_back({kvl::CT_FLOAT3, kvl::CK_BILLBOARD_AXIS_Y});
    } else {
        _config.channels.push_back({kvl::CT_FLOAT1, kvl::CK_BILLBOARD_ANGLE});
    }

    _group = &groups.ref(_config);
    _groups = &groups;
    node.get_parameter(kvl::idstring("invisible_until_rested"), _invisible_until_rested);
}

void BillboardFluidVisualizer::reserve(const LiveFluid& fluid, std::vector<int32_t>& ranges) {
    ranges.push_back(_group->reserve(static_cast<int32_t>(fluid.drawn_count())));
}

void BillboardFluidVisualizer::write(const LiveFluid& fluid, std::vector<int32_t>::const_iterator& cursor) {
    effects_tng::BillboardRange& range = _group->range(*cursor++);
    const kvl::vertexstream& stream = _group->writing_stream();
    const VertexOut position = fluid_channel(stream, kvl::CK_BILLBOARD_POSITION);
    const VertexOut size = fluid_channel(stream, kvl::CK_BILLBOARD_SIZE);
    const VertexOut uv_min = fluid_channel(stream, kvl::CK_BILLBOARD_UV_MIN);
    const VertexOut uv_max = fluid_channel(stream, kvl::CK_BILLBOARD_UV_MAX);
    const VertexOut pivot = fluid_channel(stream, kvl::CK_BILLBOARD_PIVOT);
    const VertexOut color = fluid_channel(stream, kvl::CK_COLOR0);
    const VertexOut intensity = fluid_channel(stream, kvl::CK_COLOR1);
    const VertexOut normal = _oriented ? fluid_channel(stream, normal_key()) : VertexOut{};
    const VertexOut axis_x = _rotation_aligned ? fluid_channel(stream, kvl::CK_BILLBOARD_AXIS_X) : VertexOut{};
    const VertexOut axis_y = _rotation_aligned ? fluid_channel(stream, kvl::CK_BILLBOARD_AXIS_Y) : VertexOut{};
    const VertexOut angle = _rotation_aligned ? VertexOut{} : fluid_channel(stream, kvl::CK_BILLBOARD_ANGLE);
    const kvl::Vector2 frame_size = fluid.definition->frame_size;
    const uint32_t count = fluid.drawn_count();
    const uint32_t capacity = static_cast<uint32_t>(fluid.states.size());
    static const FluidParticleState no_state;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t id = fluid.ids[k];
        // An id past the states has none: drawn as a particle just made.
        const FluidParticleState& s = id < capacity ? fluid.states[id] : no_state;
        const uint32_t b = static_cast<uint32_t>(range.first) + k;
        const NxVec3& p = fluid.positions[k];
        float* out = position.at(b);
        out[0] = p.x * 100.0f;
        out[1] = p.y * 100.0f;
        out[2] = p.z * 100.0f;
        kvl::Vector2 extent = _size;
        if (_invisible_until_rested && !s.rested)
            extent = {0.001f, 0.001f};
        else if (_per_particle_size)
            extent = s.size;
        std::memcpy(size.at(b), &extent, sizeof extent);
        std::memcpy(uv_min.at(b), &s.uv_offset, sizeof s.uv_offset);
        const kvl::Vector2 corner{s.uv_offset.x + frame_size.x, s.uv_offset.y + frame_size.y};
        std::memcpy(uv_max.at(b), &corner, sizeof corner);
        pivot.at(b)[0] = 0.5f;
        pivot.at(b)[1] = 0.5f;
        const uint32_t white = 0xFFFFFFFFu;
        std::memcpy(color.at(b), &white, sizeof white);
        *intensity.at(b) = _hdr_scale;
        if (_oriented || _rotation_aligned) {
            const kvl::Matrix4 m = s.orientation.to_matrix();
            if (_oriented)
                std::memcpy(normal.at(b), m.m[2], 3 * sizeof(float));
            if (_rotation_aligned) {
                std::memcpy(axis_x.at(b), m.m[0], 3 * sizeof(float));
                std::memcpy(axis_y.at(b), m.m[1], 3 * sizeof(float));
            }
        }
        if (!_rotation_aligned)
            *angle.at(b) = s.angle;
    }
    range.written = static_cast<int32_t>(count);
}
