#pragma once
// The triangle drawer: immediate-mode triangles, gathered between begin and
// end into atoms that the device draws like any other producer. An atom
// holds 24-byte vertices (position, colour, texture coordinate), three per
// triangle, and a parameter source that draws them in world space or, in
// screen space, with z flattened.
#include "korvelx/geometry_producer.h"
#include "korvelx/rasterizer_sp.h"
#include "korvelx/render_state_object.h"
#include "korvelx/shader_parameter_source.h"
#include "korvelx/transform_sp.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <vector>

namespace kvl {

class CustomSP;

struct TriDrawerVertex {
    float position[3];
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(TriDrawerVertex) == 24);

// The render-state record an atom resets itself to.
struct TriDrawerRenderState {
    uint32_t flags = 0;
    idstring template_name;
    uint32_t mode[6] = {0, 1, 4, 5, 0, 0};
    std::vector<uint32_t> layers;
    uint32_t extra[2] = {0, 0};
};

class TriDrawerAtom : public GeometryProducer, public RenderStateObject, public CanHaveWeakPointer {
public:
    class ShaderParameters : public ShaderParameterSource, public TransformSP, public RasterizerSPConfigurable {
    public:
        explicit ShaderParameters(TriDrawerAtom* owner);

        RasterizerSP* rasterizer_source() override { return this; }
        TransformSP* transform_source() override { return this; }
        CustomSP* custom_source() override { return custom_sp(0); }
        // Any index: the custom source recorded for the atom.
        CustomSP* custom_sp(uint32_t) const { return _owner->_custom_source; }

        const Matrix4& world() override { return Matrix4::identity(); }
        const Matrix4& view() override;
        const Matrix4& projection() override;

    private:
        TriDrawerAtom* _owner;
    };

    TriDrawerAtom();

    uint32_t update_kind() const override { return UPDATE_REFRESHED; }
    void describe(ChannelList& channels, uint32_t& vertex_count) override;
    // Copies the whole vertex list; the device asks only when it is not empty.
    void produce(void* destination, uint32_t first, uint32_t vertices) override;
    void freeze(uint32_t) override {}

    void reset();
    // The triangles (p1, p2, p3) and (p3, p4, p1), colour on every vertex, uv (0, 0).
    void add_quad(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4, uint32_t color);

    uint32_t triangle_count() const { return _triangle_count; }
    const std::vector<TriDrawerVertex>& vertices() const { return _vertices; }
    const TriDrawerRenderState& render_state() const { return _render_state; }
    ShaderParameters& shader_parameters() { return _shader_parameters; }

    bool _screen_space = false;
    CustomSP* _custom_source = nullptr;

private:
    TriDrawerRenderState _render_state;
    uint32_t _triangle_count = 0;
    std::vector<TriDrawerVertex> _vertices;
    ShaderParameters _shader_parameters;
};

class TriDrawer {
public:
    void begin() { ++_drawing; }
    void end() { --_drawing; }
    // Whether primitives added between begin and end are kept.
    void set_collecting(bool collecting) { _collecting = collecting; }

    // Outside a begin/end pair a failed check; inside, dropped unless collecting.
    void add_quad(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4, uint32_t color);

    TriDrawerAtom& atom() { return _atom; }

private:
    int32_t _drawing = 0;
    bool _collecting = true;
    TriDrawerAtom _atom;
};

} // namespace kvl
