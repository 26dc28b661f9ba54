#pragma once
// Text: plain on-screen text drawn with a font on an owning screen. Each
// frame the laid-out text gets its transform (half size × rotation about z,
// moved to its anchor, then into the screen's world), its depth bias and its
// counts; its producers give the device the glyph quads and their indices.
#include "korvelx/font.h"
#include "korvelx/geometry_producer.h"
#include "korvelx/index_producer.h"
#include "korvelx/model_render_atom.h"
#include "korvelx/shader_parameter_source.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class RenderDevice;

// What a text asks of the screen it belongs to.
class TextScreen {
public:
    virtual ~TextScreen() = default;
    // The screen's shader-parameter source (its rasterizer part serves texts).
    virtual ShaderParameterSource* shader_parameters() = 0;
    virtual const Matrix4& world() const = 0;
    virtual const Matrix4& view() const = 0;
    virtual const Matrix4& projection() const = 0;
    virtual float depth() const = 0;
};

// One glyph corner as the device reads it: position, ARGB colour, uv.
struct TextVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TextVertex) == 24);

// The layout of a text: its width, its lines and four vertices per glyph.
struct TextLayout {
    struct Line {
        uint32_t first_glyph = 0;
        uint32_t glyph_count = 0;
        float width = 0.0f;
    };
    float width = 0.0f;
    uint32_t glyph_count = 0;
    std::vector<Line> lines;
    std::vector<TextVertex> vertices;
};

class Text {
public:
    class Geometry : public GeometryProducer {
    public:
        static constexpr uint32_t TYPE_ID = 0x28C62C02;
        explicit Geometry(Text& text) : _text(&text) {}
        bool is_a(uint32_t id) const override { return id == TYPE_ID || GeometryProducer::is_a(id); }
        uint32_t type_id() const override { return TYPE_ID; }
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        Text* _text;
    };

    class Indices : public IndexProducer {
    public:
        static constexpr uint32_t TYPE_ID = 0x314956BB;
        explicit Indices(Text& text) : _text(&text) {}
        bool is_a(uint32_t id) const override { return id == TYPE_ID || IndexProducer::is_a(id); }
        uint32_t type_id() const override { return TYPE_ID; }
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(uint32_t& primitive_type, uint32_t& index_count) override;
        void produce(uint16_t* destination, uint32_t first, uint32_t count) override;

    private:
        Text* _text;
    };

    class ShaderParameters : public ShaderParameterSource {
    public:
        explicit ShaderParameters(Text& text) : _text(&text) {}
        RasterizerSP* rasterizer_source() override;
        // The font's source; a font of more than one page fails a check.
        CustomSP* custom_source() override;
        const Matrix4& world() const;
        const Matrix4& view() const;
        const Matrix4& projection() const;

    private:
        Text* _text;
    };

    Text(TextScreen& screen, Font& font);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Places the laid-out text for this frame; false (and nothing for the
    // device) when the text is empty.
    bool prepare_draw();
    // Places the text and hands its atom to the device, the template looked
    // up again by name whenever the template database's generation moved.
    void render(RenderDevice& device);

    std::string text;
    float position[2] = {0.0f, 0.0f};
    float size[2] = {1.0f, 1.0f};
    float rotation = 0.0f;
    // Horizontal 1 or 5 anchors at the left edge, 2 at the right; vertical 3
    // at the top, 4 at the bottom; anything else centres.
    int32_t horizontal_alignment = 0;
    int32_t vertical_alignment = 0;
    int32_t order = 0;
    bool absolute_size = false;
    idstring template_name;
    TextLayout layout;

    const Matrix4& transform() const { return _transform; }
    float depth_bias() const { return _depth_bias; }
    uint32_t vertex_count() const { return _vertex_count; }
    uint32_t primitive_count() const { return _primitive_count; }
    TextScreen& screen() const { return *_screen; }
    Font& font() const { return *_font; }
    Geometry& geometry() { return _geometry; }
    Indices& indices() { return _indices; }
    ShaderParameters& shader_parameters() { return _shader_parameters; }
    const RenderAtom& atom() const { return _atom; }

private:
    TextScreen* _screen;
    Font* _font;
    Matrix4 _transform = Matrix4::identity();
    float _depth_bias = 0.0f;
    uint32_t _vertex_count = 0;
    uint32_t _primitive_count = 0;
    Geometry _geometry;
    Indices _indices;
    ShaderParameters _shader_parameters;
    RenderAtom _atom;
    uint32_t _template_generation = UINT32_MAX;
};

// The bias of a text of the given order on a screen at depth z.
float text_depth_bias(float screen_depth, int32_t order);

// Writes exactly count quad indices (v, v+1, v+2, v+2, v+3, v per glyph)
// for the index range starting at first; answers the position after the last
// one written, or null when count is 0.
uint16_t* write_text_indices(uint16_t* destination, uint32_t first, uint32_t count);

} // namespace kvl
