#pragma once
// The triangle drawer: coloured, optionally textured triangles that scripts
// and overlays draw from one frame to the next. A TriDrawer pools atoms; each
// atom is a geometry producer of up to 0xFFFE 24-byte vertices that share one
// set of draw settings and a lifetime in seconds. Callers ask the drawer for
// an atom that matches their settings and then call primitives on it; the
// render thread draws the atoms' render copies.
#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/drawing/tri_drawer_interface_helper.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class CustomSP;
class Font;
class RenderDevice;
class RenderTemplate;

struct TriDrawerVertex {
    float position[3];
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(TriDrawerVertex) == 24, "the vertex-buffer layout");

// The key by which atoms are matched.
struct TriDrawerSettings {
    // The custom source reported to the renderer (textured drawing); null for plain colour.
    CustomSP* custom_source = nullptr;
    // The render template; empty picks the overlay templates.
    idstring template_name;
    // Carried and compared only.
    uint32_t mode = 0;
    // Rasterizer settings 2 to 5 of the atom's parameters at each draw.
    uint32_t rasterizer[4] = {1, 4, 5, 0};
    uint8_t screen_space = 0;

    bool operator==(const TriDrawerSettings& o) const {
        return custom_source == o.custom_source && template_name == o.template_name && mode == o.mode &&
               rasterizer[0] == o.rasterizer[0] && rasterizer[1] == o.rasterizer[1] &&
               rasterizer[2] == o.rasterizer[2] && rasterizer[3] == o.rasterizer[3] &&
               screen_space == o.screen_space;
    }
};

class TriDrawerAtom : public GeometryProducer, public RenderStateObject, public CanHaveWeakPointer {
public:
    static constexpr uint32_t VERTEX_LIMIT = 0xFFFF;

    struct Interface {
        TriDrawerSettings settings;
        std::vector<TriDrawerVertex> vertices;
    };

    class ShaderParameters : public ShaderParameterSource, public TransformSP, public RasterizerSPConfigurable {
    public:
        explicit ShaderParameters(TriDrawerAtom* owner);

        RasterizerSP* rasterizer_source() override { return this; }
        TransformSP* transform_source() override { return this; }
        CustomSP* custom_source() override { return _owner->_if.render().settings.custom_source; }
        // A shader that reads its texture as a material channel ("diffuse_texture")
        // gets the custom source's texture of that name, the font page of text.
        Texture* texture(uint32_t channel) override;

        const Matrix4& world() override { return Matrix4::identity(); }
        // Screen space: identity view and a projection that zeroes depth;
        // otherwise the current camera's render-side matrices.
        const Matrix4& view() override;
        const Matrix4& projection() override;

        float first_level = 1.0f;
        float second_level = 1.0f;

    private:
        TriDrawerAtom* _owner;
    };

    TriDrawerAtom(const TriDrawerSettings& settings, float lifetime);
    TriDrawerAtom(const TriDrawerAtom&) = delete;
    TriDrawerAtom& operator=(const TriDrawerAtom&) = delete;

    // Empties the atom and takes the settings and lifetime.
    void reset(const TriDrawerSettings& settings, float lifetime);

    // Geometry for the device: position, colour, texture coordinates.
    uint32_t update_kind() const override { return UPDATE_REFRESHED; }
    void describe(ChannelList& channels, uint32_t& vertex_count) override;
    void produce(void* destination, uint32_t first, uint32_t vertices) override;
    // Its own render-state part: new geometry for the device.
    void freeze(uint32_t) override { increment_version(); }

    // The render thread's draw step.
    void draw(RenderDevice& device);

    // Appends a vertex inside a primitive; dropped while not accepting.
    void add_vertex(const TriDrawerVertex& vertex);

    // Primitives: each appends whole triangles in one colour, or on failure
    // leaves the atom as it was before it.
    void add_oriented_box(const Matrix4& box, const Vector3& half_extents, uint32_t color);
    void add_thick_line(const Vector3& from, const Vector3& to, float width, const Vector3& facing, uint32_t color);
    void add_disc(const Vector3& centre, float radius, int32_t segments, uint32_t color, const Vector3& normal);
    void add_ring(const Vector3& centre, float radius, float width, int32_t segments, uint32_t color,
                  const Vector3& normal);
    void add_triangle(const Vector3& a, const Vector3& b, const Vector3& c, uint32_t color);
    void add_quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, uint32_t color);
    void add_convex_polygon(const std::vector<Vector3>& points, uint32_t color);
    void add_sphere(const Vector3& centre, float radius, uint32_t color, int32_t level);
    void add_half_sphere(const Vector3& centre, float radius, const Vector3& axis, uint32_t color, int32_t level);
    void add_tetrahedron(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, uint32_t color);
    void add_square_pyramid(const Vector3& apex, const Vector3& b, const Vector3& c, const Vector3& d,
                            const Vector3& e, uint32_t color);
    void add_cylinder(const Vector3& from, const Vector3& to, float radius, uint32_t color, int32_t segments);
    void add_cone(const Vector3& apex, const Vector3& base, float radius, uint32_t color, int32_t segments);
    void add_torus(const Vector3& centre, float ring_radius, float tube_radius, uint32_t color, const Vector3& normal,
                   int32_t tube_segments, int32_t ring_segments);
    void add_text(const Vector3& origin, const Vector3& right, const Vector3& down, float height, const Font& font,
                  const std::string& utf8, uint32_t color);

    const TriDrawerSettings& settings() const { return _if.main().settings; }
    const std::vector<TriDrawerVertex>& vertices() const { return _if.main().vertices; }
    const std::vector<TriDrawerVertex>& render_vertices() const { return _if.render().vertices; }
    const TriDrawerSettings& render_settings() const { return _if.render().settings; }
    const RenderAtom& render_atom() const { return _atom; }
    ShaderParameters& shader_parameters() { return _parameters; }
    int32_t drawing() const { return _drawing; }
    float lifetime() const { return _lifetime; }
    void set_lifetime(float seconds) { _lifetime = seconds; }
    bool accepting() const { return _accepting != 0; }
    void set_accepting(bool on) { _accepting = on ? 1 : 0; }

    // The unit-sphere mesh of a level (0 to 4), as vertex triples.
    static const std::vector<Vector3>& unit_sphere(int32_t level);

private:
    // Brackets one primitive. finish() is the end step; a primitive left
    // by a failure instead restores the nesting and trims the vertices
    // back to where the primitive started, without throwing.
    class Primitive {
    public:
        explicit Primitive(TriDrawerAtom& atom);
        ~Primitive();
        Primitive(const Primitive&) = delete;
        Primitive& operator=(const Primitive&) = delete;
        void finish();

    private:
        TriDrawerAtom& _atom;
        size_t _start;
        bool _finished = false;
    };

    void vertex(const Vector3& p, uint32_t color, float u = 0.0f, float v = 0.0f);
    void triangle(const Vector3& a, const Vector3& b, const Vector3& c, uint32_t color);
    // Hands the changed list to the render side.
    void publish();
    void sphere_vertices(const Vector3& centre, float radius, const Vector3* axis, uint32_t color, int32_t level);

    RenderAtom _atom;
    int32_t _drawing = 0;
    float _lifetime = 0.0f;
    uint8_t _accepting = 1;
    InterfaceHelper<Interface> _if;
    ShaderParameters _parameters;
    RenderTemplate* _template = nullptr;
    uint32_t _template_generation = 0;
    bool _template_looked_up = false;
};

class TriDrawer : public InterfaceHelper<std::vector<TriDrawerAtom*>> {
public:
    TriDrawer() = default;
    ~TriDrawer() override;

    // An active atom with these settings, room for the estimate and a
    // lifetime within half to twice the requested one; else a fresh one.
    TriDrawerAtom* get_atom(const TriDrawerSettings& settings, uint32_t vertex_estimate, float lifetime);
    // Once per frame: last frame's retired atoms become free, then the
    // frame's step is taken off every active atom's lifetime.
    void age_atoms();
    // Ageing with a given step in seconds.
    void age_atoms(float step);

    // The render thread draws the render-side active atoms.
    void draw(RenderDevice& device);

    bool enabled() const { return _enabled != 0; }
    void set_enabled(bool on) { _enabled = on ? 1 : 0; }

    const std::vector<TriDrawerAtom*>& active() const { return main(); }
    const std::vector<TriDrawerAtom*>& free_atoms() const { return _free; }
    const std::vector<TriDrawerAtom*>& retired() const { return _retired; }

private:
    std::vector<TriDrawerAtom*> _free;
    std::vector<TriDrawerAtom*> _retired;
    uint8_t _enabled = 1;
};

} // namespace kvl
