#pragma once
// Holds the decals of one decal type as one dynamic vertex stream drawn with
// one render atom. The type opens a decal, the projector collects the decal's
// cut triangles into it and the type closes it, which registers the decal with
// the type's pool. Each update fades decals out by their fade times (or early,
// when the pool asks) and gives the ids of the faded ones back to the pool.
// The main thread changes the main ring; freezing with flag 4 copies it to the
// ring the render thread reads.
#include "decals/decal_pool.h"
#include "decals/decal_triangles.h"
#include "physics/queries/raycast_debug.h"
#include "korvelx/collections/collector.h"
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/texture_animation.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/scene/dynamic_object3d.h"
#include "korvelx/scene/model_render_atom.h"

#include <cstdint>
#include <memory>
#include <vector>

// What a decal type passes for each decal it opens.
struct DecalVariationRecord {
    // Seconds until the fade starts, and of the fade.
    float life = 0.0f;
    float fade_duration = 0.0f;
    // Red, green, blue in the low 24 bits, alpha in the top byte.
    uint32_t colour = 0xFFFFFFFFu;
    kvl::Vector3 texture_offset;
    kvl::Vector3 texture_scale{1.0f, 1.0f, 1.0f};
    std::weak_ptr<const kvl::TextureAnimationFrames> texture_animation;
};

// Steps through a decal's texture-animation frames, one per update.
class DecalTextureAnimationPlayer {
public:
    explicit DecalTextureAnimationPlayer(std::shared_ptr<const kvl::TextureAnimationFrames> frames);
    void update();
    // The frame's texture-coordinate transform; identity without frames.
    const kvl::Matrix4& transform() const { return _transform; }
    uint32_t frame_index() const { return _index; }

private:
    std::shared_ptr<const kvl::TextureAnimationFrames> _frames;
    bool _restart = true;
    bool _stopped = false;
    uint32_t _index = 0;
    kvl::Matrix4 _transform = kvl::Matrix4::identity();
};

struct DecalRecord {
    std::vector<DecalTexturedTriangle> triangles;
    float fade_start = 0.0f;
    float fade_end = 0.0f;
    uint32_t colour = 0;
    // Fixed point: 0x1000000 is fully shown.
    uint32_t fade = 0x1000000u;
    // Null: positions are world positions.
    kvl::Object3D* attached = nullptr;
    std::shared_ptr<DecalTextureAnimationPlayer> player;
    kvl::Vector3 position;
    bool atlas = false;
    kvl::Vector3 texture_offset;
    kvl::Vector3 texture_scale{1.0f, 1.0f, 1.0f};
    uint32_t id = 0;
    // Whether the pool gave the id (a decal still being opened has none).
    bool registered = false;
};

// A circular buffer of decals, oldest first.
class DecalRing {
public:
    uint32_t count() const { return _count; }
    uint32_t capacity() const { return static_cast<uint32_t>(_slots.size()); }
    DecalRecord& operator[](uint32_t k) { return _slots[(_start + k) % _slots.size()]; }
    const DecalRecord& operator[](uint32_t k) const { return _slots[(_start + k) % _slots.size()]; }
    DecalRecord& newest() { return (*this)[_count - 1]; }
    // A fresh record at the back; a full ring grows to exactly the new count.
    DecalRecord& push_back();
    void pop_back();
    void erase(uint32_t k);
    void clear();

private:
    std::vector<DecalRecord> _slots;
    uint32_t _start = 0;
    uint32_t _count = 0;
};

class DecalProducer : public kvl::DynamicObject3D,
                      public kvl::Collector<DecalTexturedTriangle>,
                      public DecalPoolOwner {
public:
    static constexpr uint32_t FREEZE_DECALS = 4;
    // What the pool is charged for each triangle of a decal, hard and soft.
    static constexpr int32_t BYTES_PER_TRIANGLE = 540;
    // Bytes of one filled vertex.
    static constexpr uint32_t VERTEX_SIZE = 60;

    // Filled positions are world positions: the world matrix is the identity
    // and view and projection are the rendered camera's. Drawn with culling
    // off, solid, depth tested without writes, alpha blended.
    class ShaderParameters : public kvl::ShaderParameterSource,
                             public kvl::TransformSP,
                             public kvl::RasterizerSPConfigurable {
    public:
        ShaderParameters();
        kvl::RasterizerSP* rasterizer_source() override { return this; }
        kvl::TransformSP* transform_source() override { return this; }
        const kvl::Matrix4& view() override;
        const kvl::Matrix4& projection() override;
        kvl::Texture* texture(uint32_t channel) override {
            return channel < kvl::TEXTURE_CHANNEL_COUNT ? textures[channel] : nullptr;
        }

        // The decal type's textures by channel (not owned).
        kvl::Texture* textures[kvl::TEXTURE_CHANNEL_COUNT] = {};
    };

    DecalProducer(DecalPool& pool, kvl::idstring type_name, float minimum_distance);
    ~DecalProducer() override;
    DecalProducer(const DecalProducer&) = delete;
    DecalProducer& operator=(const DecalProducer&) = delete;

    // False when a decal of the main ring lies closer than the minimum distance.
    bool far_enough(const kvl::Vector3& position) const;
    // Starts a decal; returns the triangle count of all decals before it.
    uint32_t open(kvl::Object3D* attached, const DecalVariationRecord& variation, const kvl::Vector3& position);
    void collect(DecalTexturedTriangle& triangle) override;
    // Registers the decal with the pool; returns the triangles it added. A
    // decal without triangles is dropped and 0 returned.
    uint32_t close();
    // Drops the newest decal without registering it.
    void abandon();
    // The pool's hard limit: the oldest decal must have the id.
    void remove_by_id(uint32_t id) override;
    void add_pending_fade() override { ++_pending_fades; }
    void remove_decals_on(const kvl::Object3D* object);
    void clear();
    // Once a frame: expiry, fading and the texture animations.
    void update();

    void freeze(uint32_t flags) override;
    void render(kvl::RenderDevice& device) override;
    void describe_vertices(kvl::ChannelList& channels, uint32_t& vertex_count) override;
    void write_vertices(void* destination, uint32_t first, uint32_t vertices) override;

    void set_render_template_name(kvl::idstring name) { _template_name = name; }
    kvl::idstring render_template_name() const { return _template_name; }
    void set_texture(uint32_t channel, kvl::Texture* texture) { _shader_parameters.textures[channel] = texture; }
    kvl::RenderAtom& geometry_data() { return _geometry_data; }
    ShaderParameters& shader_parameters() { return _shader_parameters; }
    const DecalRing& decals() const { return _main; }
    const DecalRing& render_decals() const { return *_render_side; }
    int32_t pending_fades() const { return _pending_fades; }
    bool has_decals() const { return _has_decals; }
    kvl::idstring type_name() const { return _type_name; }

private:
    void release(uint32_t k);
    uint32_t triangle_count(const DecalRing& ring) const;
    void draw_edges(const DecalTexturedTriangle& triangle, const kvl::Matrix4& transform, uint32_t colour);

    DecalPool* _pool;
    int32_t _pending_fades = 0;
    kvl::RenderAtom _geometry_data;
    ShaderParameters _shader_parameters;
    DecalVariationRecord _variation;
    uint32_t _triangles_before = 0;
    bool _has_decals = false;
    float _minimum_distance;
    kvl::idstring _template_name;
    uint32_t _template_generation = 0xFFFFFFFFu;
    DecalRing _main;
    DecalRing _render;
    const DecalRing* _render_side;
    kvl::Object3D* _current_attached = nullptr;
    kvl::idstring _type_name;
    DebugFlagWatch _show_decals{"show_decals"};
    DebugFlagWatch _show_geometry{"show_decal_geometry"};
};
