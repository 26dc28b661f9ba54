#pragma once
// Brushes and pens: the drawing state that scripts and debug displays draw
// with (colour, draw settings, persistence, font) and the primitives that turn
// into triangles of the Draw singleton's triangle drawer. A brush keeps
// drawing into the atom it used last while that one still matches; a pen asks
// the drawer for an atom at every primitive.
#include "korvelx/drawing/tri_drawer.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {
class Font;
class OOBB;
} // namespace kvl

// The state and primitives that brushes and pens share.
class BrushState {
public:
    // Vertex estimates of the atom requests.
    static constexpr uint32_t ESTIMATE = 1000;
    static constexpr uint32_t SPHERE_ESTIMATE = 7000;
    static constexpr uint32_t CHARACTER_ESTIMATE = 6;
    // Defaults of the primitives' optional arguments.
    static constexpr float LINE_WIDTH = 1.0f;
    static constexpr int32_t DISC_SEGMENTS = 32;
    static constexpr int32_t SPHERE_LEVEL = 1;
    static constexpr int32_t CYLINDER_SEGMENTS = 20;
    static constexpr int32_t TORUS_TUBE_SEGMENTS = 10;
    static constexpr int32_t TORUS_RING_SEGMENTS = 20;
    static const kvl::Vector3 UP;

    BrushState(kvl::TriDrawer& drawer, uint32_t color);
    virtual ~BrushState();
    BrushState(const BrushState&) = delete;
    BrushState& operator=(const BrushState&) = delete;

    // "set": colour, persistence and screen flag.
    void set(uint32_t color, float persistence, bool screen);
    void set_color(uint32_t color) { _color = color; }
    void set_render_template(kvl::idstring name);
    void set_persistance(float seconds);
    void set_screen(bool screen);
    // "opacity", "add", "opacity_add" or "solid"; false for any other name.
    bool set_blend_mode(const std::string& mode);
    // The font of the font cache with its height; a font of several pages
    // fails "Does not support multitextured fonts". No font of the name
    // leaves the brush without one.
    void set_font(kvl::idstring name, float height);
    void set_font_height(float height) { _font_height = height; }

    void line(const kvl::Vector3& from, const kvl::Vector3& to, float width = LINE_WIDTH,
              const kvl::Vector3& facing = UP);
    void disc(const kvl::Vector3& centre, float radius, int32_t segments = DISC_SEGMENTS,
              const kvl::Vector3& normal = UP);
    void circle(const kvl::Vector3& centre, float radius, float width = LINE_WIDTH, int32_t segments = DISC_SEGMENTS,
                const kvl::Vector3& normal = UP);
    void triangle(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c);
    void quad(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d);
    void sphere(const kvl::Vector3& centre, float radius, int32_t level = SPHERE_LEVEL);
    void half_sphere(const kvl::Vector3& centre, float radius, const kvl::Vector3& axis = UP,
                     int32_t level = SPHERE_LEVEL);
    // The oriented box: rows 0 to 2 of the matrix are its axes, row 3 its centre.
    void box(const kvl::Matrix4& box, const kvl::Vector3& half_extents);
    void pyramid(const kvl::Vector3& apex, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d,
                 const kvl::Vector3& e);
    void cylinder(const kvl::Vector3& from, const kvl::Vector3& to, float radius,
                  int32_t segments = CYLINDER_SEGMENTS);
    void cone(const kvl::Vector3& apex, const kvl::Vector3& base, float radius, int32_t segments = CYLINDER_SEGMENTS);
    void torus(const kvl::Vector3& centre, float ring_radius, float tube_radius, const kvl::Vector3& normal = UP,
               int32_t tube_segments = TORUS_TUBE_SEGMENTS, int32_t ring_segments = TORUS_RING_SEGMENTS);
    void convex(const std::vector<kvl::Vector3>& points);
    // The box filled, or its twelve edges as lines of the default width.
    void fill_oobb(const kvl::OOBB& box);
    void outline_oobb(const kvl::OOBB& box, const kvl::Vector3& facing = UP);
    // The text from the origin along right and down, with the brush's font
    // and height; nothing without a font.
    void text(const kvl::Vector3& origin, const kvl::Vector3& right, const kvl::Vector3& down,
              const std::string& utf8);
    // Sum of the advances scaled to the font height (0 without a font).
    float string_width(const std::string& utf8) const;

    kvl::TriDrawer& drawer() const { return _drawer; }
    const kvl::TriDrawerSettings& settings() const { return _settings; }
    float persistence() const { return _persistence; }
    uint32_t color() const { return _color; }
    kvl::Font* font() const { return _font; }
    float font_height() const { return _font_height; }

protected:
    // The atom that takes the next primitive of about `vertices` vertices.
    virtual kvl::TriDrawerAtom& atom_for(uint32_t vertices) = 0;
    // A key value or the persistence changed.
    virtual void settings_changed() {}

private:
    kvl::TriDrawer& _drawer;
    kvl::TriDrawerSettings _settings;
    float _persistence = 0.0f;
    uint32_t _color;
    kvl::Font* _font = nullptr;
    float _font_height = 0.0f;
};

class Brush : public BrushState, public kvl::ScriptReference<Brush> {
public:
    static constexpr uint32_t TYPE_ID = 0xA2574442;
    static constexpr const char* TYPE_NAME = "Brush";

    Brush(kvl::TriDrawer& drawer, uint32_t color, bool script_owned);

    // The atom it holds while that one is live, has the brush's key, room
    // for n more vertices and a lifetime within half to twice the
    // persistence; else one from the drawer, held from now on.
    kvl::TriDrawerAtom& current_atom(uint32_t n);
    // The atom held, null when none.
    kvl::TriDrawerAtom* held_atom() const { return _current.get(); }
    bool script_owned() const { return _script_owned; }

    // A script-owned brush goes with its last script handle, so scripts get
    // a fresh userdata every time.
    void push(lua_State* L) override;
    void on_script_release() override;

    static void register_script_methods(kvl::script::ClassBinding<Brush>& binding);

protected:
    kvl::TriDrawerAtom& atom_for(uint32_t vertices) override { return current_atom(vertices); }
    void settings_changed() override { _current.reset(); }

private:
    kvl::WeakPointer<kvl::TriDrawerAtom> _current;
    bool _script_owned;
};

// Asks the drawer at every primitive; scripts own it.
class Pen : public BrushState, public kvl::ScriptReference<Pen> {
public:
    static constexpr uint32_t TYPE_ID = 0x2050656E;
    static constexpr const char* TYPE_NAME = "Pen";

    Pen(kvl::TriDrawer& drawer, uint32_t color) : BrushState(drawer, color) {}

    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }
    void on_script_release() override { delete this; }

    static void register_script_methods(kvl::script::ClassBinding<Pen>& binding);

protected:
    kvl::TriDrawerAtom& atom_for(uint32_t vertices) override;
};
