#pragma once
// Text: on-screen text drawn with a font on an owning screen. The owner sets
// the fields and calls update, which lays the text out in lines (line feeds,
// optional wrapping at the wrap width); each draw places the laid-out box
// (half size × rotation about z, moved to its anchor, then into the screen's
// world) and hands one atom to the device, whose producers write one
// textured quad per character.
#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class Font;
class RenderDevice;
class Screen;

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

// A flat screen (its rasterizer and transform parts) as the owner of texts;
// it stands at depth 0.
class ScreenTextOwner : public TextScreen {
public:
    explicit ScreenTextOwner(Screen& screen) : _screen(&screen) {}
    ShaderParameterSource* shader_parameters() override;
    const Matrix4& world() const override;
    const Matrix4& view() const override;
    const Matrix4& projection() const override;
    float depth() const override { return 0.0f; }

private:
    Screen* _screen;
};

// One glyph corner as the device reads it: position, ARGB colour, uv.
struct TextVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TextVertex) == 24);

class Text {
public:
    // Characters a text keeps at most: four 16-bit-indexed vertices each.
    static constexpr int32_t MAX_CHARACTERS = 10833;

    struct Line {
        float width = 0.0f; // em
        int32_t first = 0;  // index into the wide text
        int32_t count = 0;
    };

    class Geometry : public GeometryProducer {
    public:
        static constexpr uint32_t TYPE_ID = 0x28C62C02;
        explicit Geometry(Text& text) : _text(&text) {}
        bool is_a(uint32_t id) const override { return id == TYPE_ID || GeometryProducer::is_a(id); }
        uint32_t type_id() const override { return TYPE_ID; }
        uint32_t update_kind() const override { return UPDATE_DYNAMIC; }
        void describe(ChannelList& channels, uint32_t& vertex_count) override;
        // Vertex k of the text, for k from first on, goes to destination[k - first].
        // A font of more than one page fails a check.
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

    // The screen's rasterizer; the text's own world in the screen's view and
    // projection; the font's page for every texture channel.
    class ShaderParameters : public ShaderParameterSource, public TransformSP {
    public:
        explicit ShaderParameters(Text& text) : _text(&text) {}
        RasterizerSP* rasterizer_source() override;
        TransformSP* transform_source() override { return this; }
        // A font of more than one page fails a check.
        Texture* texture(uint32_t channel) override;
        const Matrix4& world() override;
        const Matrix4& view() override;
        const Matrix4& projection() override;

    private:
        Text* _text;
    };

    // The font is not owned and may be null (nothing is laid out or drawn).
    Text(TextScreen& owner, Font* font);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Lays the text out again and raises the producers' versions.
    void update();
    void layout();
    // Copies the text and updates, only when it differs from the current one.
    void set_text(const std::string& new_text);
    // The caller updates afterwards.
    void set_font(Font* font) { _font = font; }
    Font* font() const { return _font; }

    // Places the laid-out text for this frame; false (and nothing for the
    // device) when there is nothing to draw.
    bool prepare_draw();
    // Places the text and hands its atom to the device, the template looked
    // up again by name whenever the template database's generation moved.
    void render(RenderDevice& device);

    float x = 0.0f;
    float y = 0.0f; // grows downwards
    float horizontal_scale = 0.1f; // screen width of one em
    float line_scale = 0.1f;       // screen height of one line
    float rotation = 0.0f;         // about the view axis, radians
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Horizontal: 0 centred (lines centred), 1 box from x, 2 box to x (lines
    // flush right), 3 and 4 lines flush left in a box centred on x, 5 box
    // from x with the characters spread over the wrap width. Vertical: 3
    // hangs down from y, 4 stands on y, anything else centres.
    int32_t horizontal_alignment = 0;
    int32_t vertical_alignment = 0;
    int32_t depth_layer = 0;
    std::string text;
    // The box is exactly the two scales instead of growing with the text.
    bool fixed_box = false;
    bool wrap = false;
    float wrap_width = 1.0f;
    idstring template_name{"Text"};

    const std::u16string& wide_text() const { return _wide; }
    const std::vector<Line>& lines() const { return _lines; }
    float widest_line() const { return _widest; }
    int32_t character_total() const { return _total; }

    const Matrix4& transform() const { return _transform; }
    float depth_bias() const { return _depth_bias; }
    TextScreen& screen() const { return *_screen; }
    Geometry& geometry() { return _geometry; }
    Indices& indices() { return _indices; }
    ShaderParameters& shader_parameters() { return _shader_parameters; }

private:
    void write_vertices(TextVertex* destination, uint32_t first, uint32_t count) const;

    TextScreen* _screen;
    Font* _font;
    std::u16string _wide;
    std::vector<Line> _lines;
    float _widest = 0.0f;
    int32_t _total = 0;
    Matrix4 _transform = Matrix4::identity();
    float _depth_bias = 0.0f;
    Geometry _geometry;
    Indices _indices;
    ShaderParameters _shader_parameters;
    RenderAtom _atom;
    uint32_t _template_generation = UINT32_MAX;
};

// The bias of a text of the given depth layer on a screen at depth z.
float text_depth_bias(float screen_depth, int32_t depth_layer);

// Writes exactly count quad indices (v, v+1, v+2, v+2, v+3, v per glyph)
// for the index range starting at first; answers the position after the last
// one written, or null when count is 0.
uint16_t* write_text_indices(uint16_t* destination, uint32_t first, uint32_t count);

} // namespace kvl
