#pragma once
// BillboardProducer: turns a source stream with one element per billboard
// (or per trail point) into camera-facing quads, four vertices and six
// indices each. The particle system fills the source and calls update once
// a frame; the device then asks the geometry and index parts as dynamic
// producers. All producers together stay under a byte budget per frame.
#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/render/render_submission.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/threads/slot_reference.h"
#include "korvelx/geometry/vertex_stream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {

class CustomSP;

// Source channel keys of billboard generation (CPU only).
enum BillboardChannelKey : uint32_t {
    CK_BILLBOARD_POSITION = 40,
    CK_BILLBOARD_SIZE = 41,
    CK_BILLBOARD_UV_MIN = 42,
    CK_BILLBOARD_UV_MAX = 43,
    CK_BILLBOARD_ANGLE = 44,
    CK_BILLBOARD_AXIS_X = 45,
    CK_BILLBOARD_AXIS_Y = 46,
    CK_BILLBOARD_NORMAL = 47,
    CK_BILLBOARD_PIVOT = 48,
    CK_TRAIL_WIDTH = 49,
};

// Screen-aligned billboards are generated in screen coordinates, y down.
class ScreenAlignedBillboardTransform : public TransformSP {
public:
    const Matrix4& world() override { return Matrix4::identity(); }
    const Matrix4& view() override { return Matrix4::identity(); }
    const Matrix4& projection() override;
};

class BillboardProducer {
public:
    enum Kind : uint32_t {
        Viewpoint = 0,
        AxialZ = 1,
        AxialLocked = 2,
        AxialFacing = 3,
        ScreenAligned = 4,
        CustomAligned = 5,
        TrailOriented = 6,
        TrailCameraFacing = 7,
    };

    static constexpr uint32_t MAX_BILLBOARDS = 16000;
    static constexpr uint32_t FRAME_BYTE_CAP = 0xAF000;
    // Further source channels copied per billboard: one fewer than this.
    static constexpr uint32_t MAX_NON_BILLBOARD = 20;

    struct Settings {
        uint32_t kind = Viewpoint;
        idstring template_name;
        int32_t _trail_length = 2;
        // Near start, near length, far start, far length.
        std::array<float, 4> fade{0.0f, 0.0f, 1e30f, 1.0f};
        std::vector<CustomSP*> custom_sources;
        // Source and destination blend of the rasterizer part.
        std::array<uint32_t, 2> rasterizer_settings{0, 0};
    };

    class Geometry : public GeometryProducer {
    public:
        explicit Geometry(BillboardProducer& owner) : _owner(owner) {}
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        BillboardProducer& _owner;
    };

    class Indices : public IndexProducer {
    public:
        explicit Indices(BillboardProducer& owner) : _owner(owner) {}
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(uint32_t& primitive_type, uint32_t& index_count) override;
        // Writes exactly count indices of the quad pattern, from index first on.
        void produce(uint16_t* destination, uint32_t first, uint32_t count) override;

    private:
        BillboardProducer& _owner;
    };

    class ShaderParameters : public ShaderParameterSource, public RasterizerSP {
    public:
        explicit ShaderParameters(BillboardProducer& owner);

        RasterizerSP* rasterizer_source() override { return this; }
        TransformSP* transform_source() override { return _transform.get(); }
        CustomSP* custom_source() override { return custom_sp(0); }
        CustomSP* custom_sp(uint32_t i) const;

        uint32_t cull_mode() override { return 0; }
        uint32_t fill_mode() override { return 2; }
        uint32_t depth_mode() override;
        uint32_t source_blend() override;
        uint32_t destination_blend() override;
        uint32_t texture_wrap(uint32_t) override { return 0; }

    private:
        BillboardProducer& _owner;
        SlotReference<TransformSP> _transform;
    };

    // The source stream is filled by the caller and outlives the producer.
    BillboardProducer(const Settings& settings, const vertexstream* source, bool bump);
    BillboardProducer(const BillboardProducer&) = delete;
    BillboardProducer& operator=(const BillboardProducer&) = delete;

    // The interned name recorded for a kind; trails share the kind-5 name.
    static idstring kind_name(uint32_t kind);

    // Bytes generated this frame by all producers; the particle effect
    // manager resets them at the start of its frame.
    static uint32_t frame_bytes();
    static void reset_frame_bytes();

    // Reserves this frame's budget and queues the render atom, or logs why not.
    void update(RenderList& render_list, const RenderTemplateSet& templates);

    // Billboards (or trail segments) of the source after the caps.
    uint32_t capped_count() const;
    // The layout the geometry part declares.
    ChannelList output_layout() const;

    const Settings& settings() const { return _settings; }
    idstring recorded_name() const { return _name; }
    Geometry& geometry() { return _geometry; }
    Indices& indices() { return _indices; }
    ShaderParameters& shader_parameters() { return _shader_parameters; }
    const RenderSubmission& atom() const { return _atom; }
    bool is_trail() const { return _settings.kind == TrailOriented || _settings.kind == TrailCameraFacing; }

private:
    uint32_t source_count() const;

    Settings _settings;
    idstring _name;
    const vertexstream* _source;
    bool _bump;
    bool _warned_trail_length = false;
    Geometry _geometry;
    Indices _indices;
    ShaderParameters _shader_parameters;
    RenderSubmission _atom;
};

// One produce call's inputs to the generators.
struct BillboardGenerationArgs {
    const vertexstream* source = nullptr;
    const vertexstream* destination = nullptr;
    uint32_t vertices = 0;
    uint32_t kind = 0;
    bool trail = false;
    bool camera_facing = false;
    int32_t _trail_length = 0;
    Matrix4 camera;
    std::array<float, 4> fade{};
    bool bump = false;
};

// Kinds 0 to 5.
void generate_billboards(const BillboardGenerationArgs& args);
// Kinds 6 and 7.
void generate_trails(const BillboardGenerationArgs& args);

namespace billboard {
// Distance fade: near start, near length, far start, far length.
float distance_fade(float distance, const std::array<float, 4>& fade);
// The colour with its alpha byte scaled by the fade, truncated.
uint32_t faded_color(uint32_t color, float fade);

struct ViewParameters {
    Vector3 first;
    Vector3 second;
};
ViewParameters view_parameters(uint32_t kind, const Matrix4& camera);
// The unrotated quad axes of a billboard (kinds 0 to 5), then turned by angle.
void quad_axes(uint32_t kind, const ViewParameters& view, const Matrix4& camera, const Vector3& position,
               const Vector3& axis, float angle, Vector3& right, Vector3& up);
} // namespace billboard

} // namespace kvl
