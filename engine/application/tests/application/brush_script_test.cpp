// Brushes and pens from scripts, on the Draw singleton's triangle drawer:
// the vertices their primitives leave with the defaults, which atom they
// draw into, their blend modes and fonts, the boxes of objects and units,
// and the life of a brush that a script owns.
#include "application/brush.h"
#include "application/utility_script_classes.h"
#include "world/unit.h"

#include "../world/world_script_support.h"
#include "text_fixture_font.h"

#include "korvelx/scene/model.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/text/font_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl::TriDrawerAtom;
using kvl::Vector3;
using world_test::eval;
using world_test::run;
using world_test::script_error;

// The fixture font: line height 8, page 64 x 32; 'a' advances 4, 'b' 6,
// 'c' 10, each 3 x 8 texels placed 1 texel right of the pen.
std::unique_ptr<kvl::Font> brush_test_font(idstring name) {
    if (name == idstring("brush_fixture") || name == idstring("brush_paged")) {
        auto font = std::make_unique<kvl_test::TextFixtureFont>(8, 8, name == idstring("brush_paged") ? 2 : 1, 64, 32);
        const uint8_t advances[3] = {4, 6, 10};
        for (int i = 0; i < 3; ++i) {
            kvl::Glyph g = kvl_test::fixture_glyph(advances[i], 3, 8, uint16_t(8 * i), 0);
            g.xoffset = 1;
            font->add('a' + i, g);
        }
        return font;
    }
    return nullptr;
}

class BrushScriptTest : public ::testing::Test {
protected:
    BrushScriptTest() {
        kvl::script::bind_value_classes(L);
        draw = Draw::instance();
        draw->push(L);
        lua_setglobal(L, "Draw");
        kvl::FontCache* cache = kvl::FontCache::instance();
        saved_factory = cache->factory();
        cache->set_factory(brush_test_font);
    }
    ~BrushScriptTest() override {
        kvl::FontCache::instance()->set_factory(saved_factory);
        lua_close_all();
        delete draw;
    }
    // Script-owned brushes go with the interpreter, before the drawer.
    void lua_close_all() { interpreter.reset(); }

    // Every vertex of the drawer's live atoms.
    size_t drawn() const {
        size_t count = 0;
        for (const TriDrawerAtom* atom : draw->tri_drawer.active())
            count += atom->vertices().size();
        return count;
    }
    template <class T>
    T* global(const char* name) {
        lua_getglobal(L, name);
        T* object = kvl::script::reference_cast<T>(L, -1);
        lua_pop(L, 1);
        return object;
    }

    std::unique_ptr<kvl::LuaInterpreter> interpreter =
        std::make_unique<kvl::LuaInterpreter>(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter->state();
    Draw* draw = nullptr;
    kvl::FontCache::Factory saved_factory;
};

TEST_F(BrushScriptTest, BrushesAndPensAnswerTheListedMethods) {
    const char* const names[] = {"set", "line", "disc", "circle", "triangle", "quad", "sphere", "half_sphere", "box",
                                 "pyramid", "cylinder", "cone", "torus", "convex", "draw", "unit", "object", "body", "oobb",
                                 "text", "center_text", "string_width", "set_color", "set_render_template",
                                 "set_blend_mode", "set_persistance", "set_screen", "set_font", "set_font_height"};
    run(L, "b = Draw:brush() p = Draw:pen()");
    for (const char* object : {"b", "p"})
        for (const char* name : names)
            EXPECT_EQ(eval(L, std::string("type(") + object + "." + name + ")"), "function") << object << " " << name;
    EXPECT_EQ(eval(L, "b.type_name"), "Brush");
    EXPECT_EQ(eval(L, "p.type_name"), "Pen");
}

TEST_F(BrushScriptTest, PenPrimitivesWithTheirDefaultsLeaveTheirVertices) {
    const struct {
        const char* call;
        size_t vertices;
    } cases[] = {
        {"p:sphere(Vector3(0, 0, 0), 1)", 96},
        {"p:half_sphere(Vector3(0, 0, 0), 1)", 96},
        {"p:disc(Vector3(0, 0, 0), 1)", 96},
        {"p:circle(Vector3(0, 0, 0), 1)", 192},
        {"p:cylinder(Vector3(0, 0, 0), Vector3(0, 0, 1), 1)", 240},
        {"p:cone(Vector3(0, 0, 1), Vector3(0, 0, 0), 1)", 120},
        {"p:torus(Vector3(0, 0, 0), 5, 1)", 1200},
        {"p:convex({Vector3(0, 0, 0), Vector3(1, 0, 0)})", 0},
        {"p:convex({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)})", 6},
        {"p:line(Vector3(0, 0, 0), Vector3(1, 0, 0))", 6},
        {"p:triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))", 3},
        {"p:quad(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0))", 6},
        {"p:pyramid(Vector3(0, 0, 1), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0))", 18},
        {"p:box(Vector3(0, 0, 0), Vector3(1, 2, 3))", 36},
        {"p:set_font('brush_fixture', 16) p:text(Vector3(0, 0, 0), 'abc')", 18},
        {"p:set_font('brush_fixture', 16) p:center_text(Vector3(0, 0, 0), 'ab')", 12},
    };
    for (const auto& c : cases) {
        run(L, "p = Draw:pen()");
        run(L, c.call);
        EXPECT_EQ(drawn(), c.vertices) << c.call;
        run(L, "p = nil collectgarbage() collectgarbage()");
        draw->tri_drawer.age_atoms(1.0f);
    }
}

TEST_F(BrushScriptTest, TheDefaultsAreThoseOfThePrimitivesFullCall) {
    // The same shape with every argument given: the same vertices.
    const struct {
        const char* shorter;
        const char* longer;
    } cases[] = {
        {"line(Vector3(0, 0, 0), Vector3(3, 1, 0))", "line(Vector3(0, 0, 0), Vector3(3, 1, 0), 1, Vector3(0, 0, 1))"},
        {"disc(Vector3(1, 2, 3), 4)", "disc(Vector3(1, 2, 3), 4, 32, Vector3(0, 0, 1))"},
        {"circle(Vector3(1, 2, 3), 4)", "circle(Vector3(1, 2, 3), 4, 1, 32, Vector3(0, 0, 1))"},
        {"half_sphere(Vector3(1, 2, 3), 4)", "half_sphere(Vector3(1, 2, 3), 4, Vector3(0, 0, 1), 1)"},
        {"cylinder(Vector3(0, 0, 0), Vector3(1, 1, 1), 2)", "cylinder(Vector3(0, 0, 0), Vector3(1, 1, 1), 2, 20)"},
        {"cone(Vector3(0, 0, 0), Vector3(1, 1, 1), 2)", "cone(Vector3(0, 0, 0), Vector3(1, 1, 1), 2, 20)"},
        {"torus(Vector3(1, 2, 3), 5, 1)", "torus(Vector3(1, 2, 3), 5, 1, Vector3(0, 0, 1), 10, 20)"},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<kvl::TriDrawerVertex>> drawn_by;
        for (const char* call : {c.shorter, c.longer}) {
            run(L, std::string("p = Draw:pen() p:") + call + " p = nil collectgarbage() collectgarbage()");
            ASSERT_EQ(draw->tri_drawer.active().size(), 1u) << call;
            drawn_by.push_back(draw->tri_drawer.active()[0]->vertices());
            draw->tri_drawer.age_atoms(1.0f);
        }
        ASSERT_EQ(drawn_by[0].size(), drawn_by[1].size()) << c.shorter;
        EXPECT_TRUE(std::equal(drawn_by[0].begin(), drawn_by[0].end(), drawn_by[1].begin(),
                               [](const kvl::TriDrawerVertex& a, const kvl::TriDrawerVertex& b) {
                                   return std::equal(a.position, a.position + 3, b.position) && a.color == b.color;
                               }))
            << c.shorter;
    }
}

TEST_F(BrushScriptTest, PrimitivesOfOneBrushShareAnAtomUntilAKeyValueOrThePersistenceChanges) {
    const struct {
        const char* between;
        bool shared;
    } cases[] = {
        {"", true},
        {"b:set_color(Color(0, 1, 0, 1))", true},
        {"b:set_blend_mode('add')", false},
        {"b:set_blend_mode('opacity')", true}, // the mode it had
        {"b:set_screen(true)", false},
        {"b:set_render_template('Other')", false},
        {"b:set_persistance(2)", false},
        {"b:set_font('brush_fixture', 12)", false},
    };
    const std::string quad = "b:quad(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0))";
    for (const auto& c : cases) {
        run(L, "b = Draw:brush() " + quad);
        Brush* brush = global<Brush>("b");
        ASSERT_NE(brush, nullptr);
        const TriDrawerAtom* first = brush->held_atom();
        run(L, std::string(c.between) + " " + quad);
        EXPECT_EQ(brush->held_atom() == first, c.shared) << c.between;
        EXPECT_EQ(draw->tri_drawer.active().size(), c.shared ? 1u : 2u) << c.between;
        run(L, "b = nil collectgarbage() collectgarbage()");
        draw->tri_drawer.age_atoms(10.0f);
    }
}

TEST_F(BrushScriptTest, ABrushKeepsItsAtomWhileItsLifetimeStaysWithinHalfToTwiceThePersistence) {
    const struct {
        float aged;
        bool kept;
    } cases[] = {{0.5f, true}, {1.0f, true}, {1.1f, false}};
    for (const auto& c : cases) {
        run(L, "b = Draw:brush(Color(1, 1, 1, 1), 2) b:line(Vector3(0, 0, 0), Vector3(1, 0, 0))");
        Brush* brush = global<Brush>("b");
        ASSERT_NE(brush, nullptr);
        const TriDrawerAtom* first = brush->held_atom();
        draw->tri_drawer.age_atoms(c.aged);
        run(L, "b:line(Vector3(0, 0, 0), Vector3(1, 0, 0))");
        EXPECT_EQ(brush->held_atom() == first, c.kept) << c.aged;
        run(L, "b = nil collectgarbage() collectgarbage()");
        draw->tri_drawer.age_atoms(10.0f);
        draw->tri_drawer.age_atoms(10.0f);
    }
}

TEST_F(BrushScriptTest, BrushesAskForRoomByTheSameEstimatesAsPens) {
    const struct {
        const char* call;
        bool fits;
    } cases[] = {
        {"b:line(Vector3(0, 0, 0), Vector3(1, 0, 0))", true},
        {"b:sphere(Vector3(0, 0, 0), 1)", false},
        {"b:torus(Vector3(0, 0, 0), 5, 1, Vector3(0, 0, 1), 10, 10)", true},
        {"b:torus(Vector3(0, 0, 0), 5, 1, Vector3(0, 0, 1), 10, 100)", false},
    };
    for (const auto& c : cases) {
        run(L, "b = Draw:brush() b:triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))");
        Brush* brush = global<Brush>("b");
        ASSERT_NE(brush, nullptr);
        TriDrawerAtom* first = brush->held_atom();
        ASSERT_NE(first, nullptr);
        // 60,003 vertices: 1,000 more fit below 0xFFFF, 7,000 do not.
        std::vector<Vector3> fan(20002, Vector3(0, 0, 0));
        first->add_convex_polygon(fan, 0);
        ASSERT_EQ(first->vertices().size(), 60003u);
        run(L, c.call);
        EXPECT_EQ(brush->held_atom() == first, c.fits) << c.call;
        run(L, "b = nil collectgarbage() collectgarbage()");
        draw->tri_drawer.age_atoms(10.0f);
    }
}

TEST_F(BrushScriptTest, BlendModesWriteTheirDrawSettings) {
    const struct {
        const char* mode;
        uint32_t words[4];
    } cases[] = {
        {"opacity", {1, 4, 5, 0}},
        {"add", {1, 1, 1, 0}},
        {"opacity_add", {1, 4, 1, 0}},
        {"solid", {2, 1, 0, 0}},
        {"unknown", {1, 4, 5, 0}}, // left as it was
    };
    for (const auto& c : cases) {
        run(L, std::string("b = Draw:brush() b:set_blend_mode('") + c.mode + "')");
        Brush* brush = global<Brush>("b");
        ASSERT_NE(brush, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(brush->settings().rasterizer[i], c.words[i]) << c.mode << " word " << i + 3;
        run(L, "b:triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))");
        ASSERT_NE(brush->held_atom(), nullptr);
        EXPECT_TRUE(brush->held_atom()->settings() == brush->settings()) << c.mode;
        run(L, "b = nil collectgarbage() collectgarbage()");
        draw->tri_drawer.age_atoms(10.0f);
    }
}

TEST_F(BrushScriptTest, TheBrushCallAppliesSetToItsArguments) {
    run(L, "a = Draw:brush() b = Draw:brush(Color(0.5, 1, 0, 0), 2.5, true)");
    Brush* plain = global<Brush>("a");
    Brush* set = global<Brush>("b");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(plain->color(), 0xFFFFFFFFu);
    EXPECT_EQ(plain->persistence(), 0.0f);
    EXPECT_EQ(plain->settings().screen_space, 0);
    EXPECT_TRUE(plain->script_owned());
    EXPECT_EQ(set->color(), 0x7FFF0000u);
    EXPECT_EQ(set->persistence(), 2.5f);
    EXPECT_EQ(set->settings().screen_space, 1);
    // "set" on its own later, with the persistence and screen flag left out.
    run(L, "b:set(Color(0, 0, 1))");
    EXPECT_EQ(set->color(), 0xFF0000FFu); // three numbers: opaque
    EXPECT_EQ(set->persistence(), 2.5f);
    EXPECT_EQ(set->settings().screen_space, 1);
}

TEST_F(BrushScriptTest, AScriptsBrushDiesWithItsHandleAndAnEnginesBrushDoesNot) {
    // A brush's font is given back to the cache when the brush goes.
    const idstring font("brush_fixture");
    run(L, "b = Draw:brush() b:set_font('brush_fixture', 8) b:line(Vector3(0, 0, 0), Vector3(1, 0, 0)) "
           "p = Draw:pen() p:set_font('brush_fixture', 8)");
    EXPECT_EQ(kvl::FontCache::instance()->uses(font), 2);
    auto* engines = new Brush(draw->tri_drawer, 0xFFFFFFFFu, false);
    engines->set_font(font, 8.0f);
    engines->push(L);
    lua_setglobal(L, "e");
    EXPECT_EQ(kvl::FontCache::instance()->uses(font), 3);
    run(L, "b = nil p = nil e = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(kvl::FontCache::instance()->uses(font), 1);
    EXPECT_EQ(engines->font(), kvl::FontCache::instance()->get(font));
    kvl::FontCache::instance()->release(engines->font());
    // What the script's brush drew stays for the drawer to age.
    EXPECT_EQ(drawn(), 6u);
    delete engines;
    EXPECT_EQ(kvl::FontCache::instance()->uses(font), 0);
}

TEST_F(BrushScriptTest, FontsGiveTheTextTemplatePageAndWidthsAndRefuseSeveralPages) {
    run(L, "b = Draw:brush(Color(1, 1, 1, 1), 0, true) b:set_blend_mode('solid') b:set_font('brush_fixture', 16)");
    Brush* brush = global<Brush>("b");
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(brush->font(), nullptr);
    EXPECT_EQ(brush->settings().template_name, idstring("Text"));
    EXPECT_EQ(brush->settings().custom_source, brush->font()->custom_source());
    EXPECT_NE(brush->settings().custom_source, nullptr);
    EXPECT_EQ(brush->settings().rasterizer[0], 1u);
    EXPECT_EQ(brush->settings().rasterizer[1], 1u); // the factors stay
    EXPECT_EQ(brush->font_height(), 16.0f);

    // Height 16 over line height 8: twice the advances.
    const struct {
        const char* text;
        const char* width;
    } widths[] = {{"", "0"}, {"a", "8"}, {"abc", "40"}, {"cab", "40"}, {"bb", "24"}};
    for (const auto& w : widths)
        EXPECT_EQ(eval(L, std::string("b:string_width('") + w.text + "')"), w.width) << w.text;
    run(L, "b:set_font_height(4)");
    EXPECT_EQ(eval(L, "b:string_width('abc')"), "10");
    run(L, "b:set_font_height(16)");

    // Centred: half the width to the left; the glyph starts its offset right
    // of the pen, 2 screen units at this height.
    run(L, "b:center_text(Vector3(100, 50, 0), 'abc')");
    ASSERT_NE(brush->held_atom(), nullptr);
    const std::vector<kvl::TriDrawerVertex>& vertices = brush->held_atom()->vertices();
    ASSERT_EQ(vertices.size(), 18u);
    EXPECT_FLOAT_EQ(vertices[0].position[0], 100.0f - 20.0f + 2.0f);
    EXPECT_FLOAT_EQ(vertices[0].position[1], 50.0f);
    // Screen text runs down the screen: bottom = top - height.
    EXPECT_FLOAT_EQ(vertices[2].position[1], 50.0f - 16.0f);
    EXPECT_EQ(vertices[0].color, 0xFFFFFFFFu);

    const std::string error = script_error(L, "b:set_font('brush_paged', 16)");
    EXPECT_NE(error.find("Does not support multitextured fonts"), std::string::npos) << error;
    // The refused font leaves the brush's own.
    EXPECT_EQ(brush->font(), kvl::FontCache::instance()->get(idstring("brush_fixture")));
    kvl::FontCache::instance()->release(brush->font());
    EXPECT_EQ(kvl::FontCache::instance()->uses(idstring("brush_paged")), 0);
    // Without a font, text draws nothing and measures 0.
    run(L, "n = Draw:brush() n:text(Vector3(0, 0, 0), 'abc')");
    EXPECT_EQ(eval(L, "n:string_width('abc')"), "0");
}

TEST_F(BrushScriptTest, AModelObjectsBoxIsOutlinedByTwelveLinesOrFilledAndAUnitDrawsNothing) {
    kvl::Model model;
    kvl::BoundingVolume bounds;
    bounds.min = {-1, -2, -3};
    bounds.max = {1, 2, 3};
    bounds.flags = kvl::BoundingVolume::BOX_VALID;
    model.set_bounding_volume(bounds);
    model.set_world_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, {10, 20, 30}));
    model.update_world_transform();
    model.push(L);
    lua_setglobal(L, "m");
    Unit unit(idstring("tank"), 5);
    unit.push(L);
    lua_setglobal(L, "u");

    run(L, "b = Draw:brush() b:draw(u) b:unit(u)");
    EXPECT_EQ(drawn(), 0u);
    run(L, "b:draw(m)");
    // Twelve lines of two triangles each, every corner of the box an end of three.
    ASSERT_EQ(drawn(), 72u);
    const std::vector<kvl::TriDrawerVertex>& vertices = draw->tri_drawer.active().at(0)->vertices();
    int near_corner[8] = {};
    for (const kvl::TriDrawerVertex& v : vertices) {
        const int k = (v.position[0] > 10 ? 4 : 0) | (v.position[1] > 20 ? 2 : 0) | (v.position[2] > 30 ? 1 : 0);
        const float corner[3] = {k & 4 ? 11.0f : 9.0f, k & 2 ? 22.0f : 18.0f, k & 1 ? 33.0f : 27.0f};
        bool near = true;
        for (int c = 0; c < 3; ++c)
            near = near && std::abs(v.position[c] - corner[c]) <= 0.5f + 1e-4f;
        near_corner[k] += near ? 1 : 0;
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(near_corner[k], 9) << "corner " << k << ": " << vertices[0].position[0] << " "
                                     << vertices[0].position[1] << " " << vertices[0].position[2];
    run(L, "b:object(m)");
    EXPECT_EQ(drawn(), 72u + 36u);

    // A script's box fills like an object's.
    auto* box = new kvl::ScriptOOBB(kvl::OOBB(kvl::Matrix4::identity(), {1, 1, 1}));
    box->push(L);
    lua_setglobal(L, "o");
    run(L, "b:oobb(o)");
    EXPECT_EQ(drawn(), 72u + 72u);

    const struct {
        const char* call;
        const char* names;
    } refused[] = {
        {"b:draw(nil)", "[Brush] draw"},
        {"b:unit(m)", "[Brush] unit"},
        {"b:object(Draw)", "[Brush] object"},
        {"b:oobb(m)", "[Brush] oobb"},
        {"b:body(m)", "[Brush] body"},
        {"Draw:pen():draw(Draw)", "[Pen] draw"},
    };
    for (const auto& r : refused) {
        const std::string error = script_error(L, r.call);
        EXPECT_NE(error.find(r.names), std::string::npos) << r.call << ": " << error;
    }
    run(L, "m = nil u = nil o = nil collectgarbage() collectgarbage()");
}

} // namespace
