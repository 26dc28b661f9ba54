#include "brush.h"

#include "korvelx/text/font.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/oobb.h"

namespace {

// Code points of a UTF-8 text: every byte that does not continue a sequence.
uint32_t brush_code_points(const std::string& utf8) {
    uint32_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

const kvl::Vector3 BrushState::UP{0.0f, 0.0f, 1.0f};

BrushState::BrushState(kvl::TriDrawer& drawer, uint32_t color) : _drawer(drawer), _color(color) {}

BrushState::~BrushState() {
    // Without the cache its fonts are gone too: never make one here.
    if (_font)
        if (kvl::FontCache* cache = kvl::Singleton<kvl::FontCache, kvl::EmptySingeltonTagStruct>::instance())
            cache->release(_font);
}

void BrushState::set(uint32_t color, float persistence, bool screen) {
    _color = color;
    set_persistance(persistence);
    set_screen(screen);
}

void BrushState::set_render_template(kvl::idstring name) {
    _settings.template_name = name;
    settings_changed();
}

void BrushState::set_persistance(float seconds) {
    _persistence = seconds;
    settings_changed();
}

void BrushState::set_screen(bool screen) {
    _settings.screen_space = screen ? 1 : 0;
    settings_changed();
}

bool BrushState::set_blend_mode(const std::string& mode) {
    // Blend mode, source factor, destination factor.
    struct Mode {
        const char* name;
        uint32_t words[3];
    };
    static constexpr Mode modes[] = {
        {"opacity", {1, 4, 5}}, {"add", {1, 1, 1}}, {"opacity_add", {1, 4, 1}}, {"solid", {2, 1, 0}}};
    for (const Mode& m : modes) {
        if (mode != m.name)
            continue;
        _settings.rasterizer[0] = m.words[0];
        _settings.rasterizer[1] = m.words[1];
        _settings.rasterizer[2] = m.words[2];
        if (m.words[0] == 1)
            _settings.rasterizer[3] = 0;
        settings_changed();
        return true;
    }
    return false;
}

void BrushState::set_font(kvl::idstring name, float height) {
    kvl::FontCache* cache = kvl::FontCache::instance();
    kvl::Font* font = cache->get(name);
    if (font && font->num_textures() != 1) {
        cache->release(font);
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "font->num_textures() == 1",
                                 "Does not support multitextured fonts");
    }
    if (_font)
        cache->release(_font);
    _font = font;
    _font_height = height;
    if (!font)
        return;
    _settings.custom_source = font->custom_source();
    _settings.template_name = kvl::idstring("Text");
    _settings.rasterizer[0] = 1;
    settings_changed();
}

void BrushState::line(const kvl::Vector3& from, const kvl::Vector3& to, float width, const kvl::Vector3& facing) {
    atom_for(ESTIMATE).add_thick_line(from, to, width, facing, _color);
}

void BrushState::disc(const kvl::Vector3& centre, float radius, int32_t segments, const kvl::Vector3& normal) {
    atom_for(ESTIMATE).add_disc(centre, radius, segments, _color, normal);
}

void BrushState::circle(const kvl::Vector3& centre, float radius, float width, int32_t segments,
                        const kvl::Vector3& normal) {
    atom_for(ESTIMATE).add_ring(centre, radius, width, segments, _color, normal);
}

void BrushState::triangle(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c) {
    atom_for(ESTIMATE).add_triangle(a, b, c, _color);
}

void BrushState::quad(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d) {
    atom_for(ESTIMATE).add_quad(a, b, c, d, _color);
}

void BrushState::sphere(const kvl::Vector3& centre, float radius, int32_t level) {
    atom_for(SPHERE_ESTIMATE).add_sphere(centre, radius, _color, level);
}

void BrushState::half_sphere(const kvl::Vector3& centre, float radius, const kvl::Vector3& axis, int32_t level) {
    atom_for(SPHERE_ESTIMATE).add_half_sphere(centre, radius, axis, _color, level);
}

void BrushState::box(const kvl::Matrix4& box, const kvl::Vector3& half_extents) {
    atom_for(ESTIMATE).add_oriented_box(box, half_extents, _color);
}

void BrushState::pyramid(const kvl::Vector3& apex, const kvl::Vector3& b, const kvl::Vector3& c,
                         const kvl::Vector3& d, const kvl::Vector3& e) {
    atom_for(ESTIMATE).add_square_pyramid(apex, b, c, d, e, _color);
}

void BrushState::cylinder(const kvl::Vector3& from, const kvl::Vector3& to, float radius, int32_t segments) {
    atom_for(ESTIMATE).add_cylinder(from, to, radius, _color, segments);
}

void BrushState::cone(const kvl::Vector3& apex, const kvl::Vector3& base, float radius, int32_t segments) {
    atom_for(ESTIMATE).add_cone(apex, base, radius, _color, segments);
}

void BrushState::torus(const kvl::Vector3& centre, float ring_radius, float tube_radius, const kvl::Vector3& normal,
                       int32_t tube_segments, int32_t ring_segments) {
    // Negative counts draw nothing: they ask for no room either.
    const uint32_t estimate = tube_segments > 0 && ring_segments > 0
                                  ? uint32_t(tube_segments) * uint32_t(ring_segments) * 6u
                                  : 0u;
    atom_for(estimate).add_torus(centre, ring_radius, tube_radius, _color, normal, tube_segments, ring_segments);
}

void BrushState::convex(const std::vector<kvl::Vector3>& points) {
    atom_for(ESTIMATE).add_convex_polygon(points, _color);
}

void BrushState::fill_oobb(const kvl::OOBB& box) {
    atom_for(ESTIMATE).add_oriented_box(box.transform(), box.half_extents(), _color);
}

void BrushState::outline_oobb(const kvl::OOBB& box, const kvl::Vector3& facing) {
    // Each corner to the corners that differ from it in one bit.
    for (int k = 0; k < 7; ++k)
        for (int bit = 1; bit <= 4; bit <<= 1)
            if ((k & bit) == 0)
                line(box.corner(k), box.corner(k | bit), LINE_WIDTH, facing);
}

void BrushState::text(const kvl::Vector3& origin, const kvl::Vector3& right, const kvl::Vector3& down,
                      const std::string& utf8) {
    if (!_font)
        return;
    atom_for(CHARACTER_ESTIMATE * brush_code_points(utf8)).add_text(origin, right, down, _font_height, *_font, utf8,
                                                                      _color);
}

float BrushState::string_width(const std::string& utf8) const {
    if (!_font || _font->line_height() == 0)
        return 0.0f;
    return static_cast<float>(_font->text_width(utf8)) * _font_height / static_cast<float>(_font->line_height());
}

Brush::Brush(kvl::TriDrawer& drawer, uint32_t color, bool script_owned)
    : BrushState(drawer, color), _script_owned(script_owned) {}

kvl::TriDrawerAtom& Brush::current_atom(uint32_t n) {
    const float persistence = this->persistence();
    kvl::TriDrawerAtom* held = _current.get();
    if (held && !held->garbage() && held->settings() == settings() && held->vertices().size() + n < kvl::TriDrawerAtom::VERTEX_LIMIT &&
        held->lifetime() >= persistence * 0.5f && held->lifetime() <= persistence * 2.0f)
        return *held;
    kvl::TriDrawerAtom* atom = drawer().get_atom(settings(), n, persistence);
    _current.set(atom);
    return *atom;
}

void Brush::push(lua_State* L) {
    if (_script_owned)
        push_plain_userdata(L, class_index());
    else
        push_weak_userdata(L, class_index());
}

void Brush::on_script_release() {
    if (_script_owned)
        delete this;
}

kvl::TriDrawerAtom& Pen::atom_for(uint32_t vertices) {
    return *drawer().get_atom(settings(), vertices, persistence());
}
