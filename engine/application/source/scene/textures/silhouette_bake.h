#pragma once
// The pieces of a silhouette bake: the camera fitted to one silhouette
// triangle, the triangle pasted into texture space, and the technique
// selection that holds while the bake renders.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>

namespace kvl {
class Camera;
class Texture;
} // namespace kvl

namespace silhouette {

// The up direction of a triangle's bake view: its longest edge, normalised
// (the zero vector for an edge shorter than 0.0001).
kvl::Vector3 longest_edge_direction(const kvl::Vector3& p0, const kvl::Vector3& p1, const kvl::Vector3& p2);

// Places the camera at eye looking at target with the up direction, then
// sets its orthographic window to the bounding rectangle of the points in
// its view space. A zero view direction keeps the world axes.
void fit_orthographic(kvl::Camera& camera, const kvl::Vector3& eye, const kvl::Vector3& target,
                      const kvl::Vector3& up, const std::array<kvl::Vector3, 3>& points);

// Where a corner with texture coordinate (u, v) lands in the output target,
// -1 to 1 on both axes: u clamped to [0, 1], v to [-1, 0], each wrapped to
// its fractional part, v counted down from the top.
kvl::Vector2 texture_space_position(float u, float v);

// One silhouette triangle drawn at its texture-space place, textured with
// what the bake camera saw of it.
class TexturedTriangle : public kvl::Renderable {
public:
    struct Vertex {
        float x, y, z;
        float s, t;
    };

    // Three vertices of position and texture coordinate, 60 bytes; rewritten
    // for every triangle, so the device takes them at each draw.
    class Geometry : public kvl::GeometryProducer {
    public:
        std::array<Vertex, 3> vertices{};

        uint32_t update_kind() const override { return kvl::UPDATE_DYNAMIC; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t count) override;
    };

    // Its texture in the diffuse channel; no culling (a triangle may wind
    // either way in texture space), no depth test, no blending.
    class ShaderParameters : public kvl::ShaderParameterSource {
    public:
        ShaderParameters();

        kvl::Texture* texture_source = nullptr;

        kvl::RasterizerSP* rasterizer_source() override { return &_rasterizer; }
        kvl::Texture* texture(uint32_t channel) override { return channel == 0 ? texture_source : nullptr; }

    private:
        kvl::RasterizerSPConfigurable _rasterizer;
    };

    TexturedTriangle();

    void set_texture(kvl::Texture* texture) { _parameters.texture_source = texture; }
    void set_render_template(kvl::RenderTemplate* render_template) { _atom.render_template = render_template; }
    void set_vertex(uint32_t corner, const Vertex& vertex) { _geometry.vertices[corner] = vertex; }
    const Vertex& vertex(uint32_t corner) const { return _geometry.vertices[corner]; }

    void render(kvl::RenderDevice& device) override;

private:
    Geometry _geometry;
    ShaderParameters _parameters;
    kvl::RenderAtom _atom;
};

// While it exists, models and the device draw with the named technique;
// the selection before it comes back when it goes.
class TechniqueOverride {
public:
    explicit TechniqueOverride(kvl::idstring technique);
    ~TechniqueOverride();
    TechniqueOverride(const TechniqueOverride&) = delete;
    TechniqueOverride& operator=(const TechniqueOverride&) = delete;

private:
    uint32_t _model_technique = 0;
    int32_t _device_index = 0;
    kvl::idstring _device_name;
};

} // namespace silhouette
