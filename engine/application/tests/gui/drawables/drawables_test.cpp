// Drawable gui objects in a started game with Targa textures: what each
// script method and configure key writes into the engine object's record
// (blend factors, wrap bits, radians, packed colours, relative points,
// texture corners), the order of configure, visibility in the atom merger,
// and the script errors for sizes of 0 and values of the wrong kind.
// Expected values are worked out by hand from the scripts' numbers; a
// script Color of four numbers is alpha, red, green, blue.
#include "../../render/texture_cache_fixture.h"
#include "../../../../korvelx/tests/gui/gui_test_support.h"

#include "gui/drawables/bitmap.h"
#include "gui/drawables/gradient.h"
#include "gui/drawables/multi_bitmap.h"
#include "gui/drawables/polygon.h"
#include "gui/drawables/polyline.h"
#include "gui/drawables/rect.h"
#include "gui/gui.h"
#include "world/world.h"

#include "korvelx/materials/texture.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class DrawablesTest : public kvl_test::TextureCacheFixture {
protected:
    void SetUp() override {
        TextureCacheFixture::SetUp();
        start_game();
        gui = World::instance()->gui();
        ASSERT_NE(gui, nullptr);
        workspace = gui->create_world_workspace(400, 200, {0, 0, 0}, {400, 0, 0}, {0, 0, -200});
        panel = workspace->root().create_panel(nullptr, 0);
        panel->set_world_shape(10, 20, 100, 50);
        panel->set_world_layer(3);
        lua_State* L = application->interpreter()->state();
        panel->push(L);
        lua_setglobal(L, "p");
    }
    // The object of a script global.
    template <class Kind>
    Kind& global(const char* name) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, name);
        Kind* object = kvl::script::reference_cast<Kind>(L, -1);
        lua_pop(L, 1);
        EXPECT_NE(object, nullptr) << name;
        return *object;
    }
    // Runs the chunk; a failure shows its message.
    void ok(const std::string& lua) { EXPECT_EQ(run(lua + " return 'ok'"), "ok") << lua; }

    gui::Gui* gui = nullptr;
    gui::Workspace* workspace = nullptr;
    gui::Panel* panel = nullptr;
};

TEST_F(DrawablesTest, EachKindIsItsOwnClassAnObjectAndAWeakTarget) {
    const struct {
        const char* creator;
        uint32_t id;
    } kinds[] = {{"rect", 0xC3E6B3EA},     {"bitmap", 0xB038CA74},   {"multi_bitmap", 0xB220B2BB},
                 {"gradient", 0xCE8C4282}, {"polyline", 0x721C9882}, {"polygon", 0xA5382EE4}};
    for (const auto& kind : kinds) {
        ok(std::string("o = p:") + kind.creator + "()");
        const gui::Object& object = global<gui::Object>("o");
        for (const auto& other : kinds)
            EXPECT_EQ(object.is_a(other.id), other.id == kind.id) << kind.creator << " " << other.creator;
        EXPECT_TRUE(object.is_a(0xF50C703E)) << kind.creator;
        EXPECT_TRUE(object.is_a(0x0024AA91)) << kind.creator;
        EXPECT_FALSE(object.is_a(0x403E3085)) << kind.creator;
        EXPECT_EQ(object.type_id(), kind.id);
    }
}

TEST_F(DrawablesTest, PropertiesAndWritersAreListedInTheClassTables) {
    ok("function listed(o, list) local t = {} for _, name in ipairs(getmetatable(o)[list]) do t[name] = true end"
       " return t end");
    const struct {
        const char* creator;
        const char* properties;
        const char* writers;
    } kinds[] = {
        {"rect", "color rotation render_template", "set_color set_rotation set_render_template"},
        {"bitmap", "color texture_width texture_height texture_name", "set_render_template"},
        {"multi_bitmap", "rotation texture_width texture_height", "set_color"},
        {"gradient", "render_template orientation", "set_orientation"},
        {"polyline", "line_width closed", "set_line_width set_closed"},
        {"polygon", "color rotation", "set_rotation"},
    };
    for (const auto& kind : kinds) {
        ok(std::string("o = p:") + kind.creator + "() props = listed(o, '__properties')"
           " writers = listed(o, '__property_writers')");
        EXPECT_EQ(run(std::string("for name in ('") + kind.properties +
                      "'):gmatch('%S+') do if not props[name] then return name end end return 'all'"),
                  "all")
            << kind.creator;
        EXPECT_EQ(run(std::string("for name in ('") + kind.writers +
                      "'):gmatch('%S+') do if not writers[name] then return name end end return 'all'"),
                  "all")
            << kind.creator;
        // Listed names are methods of the class.
        EXPECT_EQ(run("for name in pairs(props) do if type(o[name]) ~= 'function' then return name end end return 'all'"),
                  "all")
            << kind.creator;
    }
    EXPECT_EQ(run("return listed(p:rect(), '__properties').set_color == nil"), "true");
}

TEST_F(DrawablesTest, ANewRectCoversItsParentWithTheDefaults) {
    ok("r = p:rect()");
    const gui::Rect& rect = global<gui::Rect>("r");
    const kvl_gui::WorkspaceObject::Interface& record = rect.workspace_object().main_interface();
    EXPECT_EQ(record.x, 10.0f);
    EXPECT_EQ(record.y, 20.0f);
    EXPECT_EQ(record.width, 100.0f);
    EXPECT_EQ(record.height, 50.0f);
    EXPECT_EQ(record.clip_x, 10.0f);
    EXPECT_EQ(record.clip_width, 100.0f);
    EXPECT_EQ(record.layer, 3);
    EXPECT_EQ(record.source_blend, 4);
    EXPECT_EQ(record.destination_blend, 5);
    EXPECT_EQ(record.wrap_mode, 0);
    EXPECT_EQ(std::string(record.render_template_name.c_str()), "VertexColor");
    EXPECT_EQ(rect.workspace_object().rect().rotation, 0.0f);
    EXPECT_EQ(run("local c = r:color() return string.format('%g %g %g %g', c.r, c.g, c.b, c.a)"), "1 1 1 1");
    EXPECT_EQ(run("return r:render_template() .. ' ' .. r:rotation()"), "VertexColor 0");
}

TEST_F(DrawablesTest, BlendAndWrapNamesWriteTheirFactorsAndBitsExactly) {
    ok("r = p:rect() b = p:bitmap()");
    const auto& rect = global<gui::Rect>("r").workspace_object();
    const auto& bitmap = global<gui::Bitmap>("b").workspace_object();
    const struct {
        const char* call;
        int source, destination, wrap;
    } cases[] = {
        {"r:set_blend_mode('add')", 4, 1, 0},  {"r:set_blend_mode('Add')", 4, 1, 0},
        {"r:set_blend_mode('mul')", 8, 0, 0},  {"r:set_blend_mode(7)", 8, 0, 0},
        {"r:set_blend_mode('normal')", 4, 5, 0}, {"r:configure{wrap_mode = 'wrap'}", 4, 5, 3},
        {"r:configure{wrap_mode = 'Clamp'}", 4, 5, 3}, {"r:configure{blend_mode = 'add', wrap_mode = 'clamp'}", 4, 1, 0},
    };
    for (const auto& c : cases) {
        ok(c.call);
        EXPECT_EQ(rect.main_interface().source_blend, c.source) << c.call;
        EXPECT_EQ(rect.main_interface().destination_blend, c.destination) << c.call;
        EXPECT_EQ(rect.main_interface().wrap_mode, c.wrap) << c.call;
    }
    ok("b:set_wrap_mode('wrap')");
    EXPECT_EQ(bitmap.main_interface().wrap_mode, 3);
    ok("b:set_wrap_mode('WRAP') b:set_wrap_mode('clamp')");
    EXPECT_EQ(bitmap.main_interface().wrap_mode, 0);
    EXPECT_EQ(run("return r.set_wrap_mode == nil and p:gradient().set_wrap_mode == nil"), "true");
}

TEST_F(DrawablesTest, RotationIsStoredInRadiansAndRotateDoesNotWrap) {
    ok("r = p:rect() r:set_rotation(90)");
    const auto& record = global<gui::Rect>("r").workspace_object();
    EXPECT_NEAR(record.rect().rotation, 1.5707963f, 1e-6f);
    EXPECT_NEAR(std::stof(run("return r:rotation()")), 90.0f, 1e-4f);
    ok("r:rotate(400) r:rotate(400)");
    EXPECT_NEAR(record.rect().rotation, 890.0f * 0.017453292f, 1e-4f);
    EXPECT_NEAR(std::stof(run("return r:rotation()")), 890.0f, 1e-2f);
    // A text is no number to configure, while the method converts it.
    ok("r:configure{rotation = '10'}");
    EXPECT_NEAR(std::stof(run("return r:rotation()")), 890.0f, 1e-2f);
    ok("r:set_rotation('10')");
    EXPECT_NEAR(std::stof(run("return r:rotation()")), 10.0f, 1e-4f);
}

TEST_F(DrawablesTest, ColoursAreStoredUnclampedAndReadBackAsCopies) {
    ok("r = p:rect() r:set_color(Color(0.75, 0.5, 1.5, -0.25)) c = r:color() c.r = 0");
    const float* color = global<gui::Rect>("r").workspace_object().main_interface().color;
    EXPECT_EQ(color[0], 0.5f);
    EXPECT_EQ(color[1], 1.5f);
    EXPECT_EQ(color[2], -0.25f);
    EXPECT_EQ(color[3], 0.75f);
    EXPECT_EQ(run("return c.r .. ' ' .. r:color().r"), "0 0.5");
    ok("r:configure{color = 5}");
    EXPECT_EQ(color[0], 0.5f) << "a colour key of another type is ignored";
}

TEST_F(DrawablesTest, ARectAppliesItsWidthBeforeItsColourAndABitmapItsTextureBeforeItsSize) {
    // The script table's hook runs at the end of the common settings.
    ok("r = p:rect() r:set_script{configure = function() seen = r:width() .. ' ' .. r:color().g end}"
       " r:configure{width = 64, color = Color(0, 0, 0, 1)}");
    EXPECT_EQ(run("return seen .. ' ' .. r:color().g"), "64 1 0");
    ok("b = p:bitmap() b:set_script{configure = function() seen = b:width() .. ' ' .. b:texture_width() end}"
       " b:configure{texture = 'red', width = 64}");
    EXPECT_EQ(run("return seen .. ' ' .. b:height()"), "64 2 2") << "width 64 wins over the texture's 2";
}

TEST_F(DrawablesTest, ABitmapTakesItsTextureSizeAndPixelRectangles) {
    // A picture the gui's 2-D samplers can read, not a cube map.
    const kvl::Texture* texture = gui->preload_cache().preload_texture(kvl::idstring("red"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type_id(), kvl::SimpleTexture::TYPE_ID);
    ok("b = p:bitmap{texture = 'red'}");
    const auto& record = global<gui::Bitmap>("b").workspace_object();
    EXPECT_EQ(run("return string.format('%g %g %g %g', b:world_shape())"), "10 20 2 2");
    EXPECT_EQ(run("return b:texture_name() .. ' ' .. b:texture_width()"), "red 2");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(std::string(record.main_interface().render_template_name.c_str()), "VertexColorTextured");
    ok("b:configure{texture = 'red', texture_rect = {1, 0, 1, 1}}");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0.5f, 0, 1, 0, 0.5f, 0.5f, 1, 0.5f}));
    EXPECT_EQ(run("return b:width() .. ' ' .. b:height()"), "1 1");
    // Three numbers are no rectangle: the whole texture.
    ok("b:set_image('red', 0, 0, 32)");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0, 0, 1, 0, 0, 1, 1, 1}));
    ok("b:set_image('red', 1, 1, 1, 1)");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 1, 1}));
    ok("b:set_texture_coordinates(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 1, 0), Vector3(1, 2, 0))");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0, 0, 1, 0, 0, 0.5f, 0.5f, 1}));
    // A number is no image: the texture stays, the rectangle resets.
    ok("b:set_image(5)");
    EXPECT_EQ(run("return b:texture_name()"), "red");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0, 0, 1, 0, 0, 1, 1, 1}));
}

TEST_F(DrawablesTest, AnUntexturedBitmapIgnoresRectanglesAndAMissingPreloadWarnsInItsCall) {
    ok("b = p:bitmap()");
    EXPECT_EQ(run("return b:texture_width() .. '[' .. b:texture_name() .. ']'"), "0[]");
    const auto& record = global<gui::Bitmap>("b").workspace_object();
    ok("b:set_texture_rect(1, 1, 1, 1) b:configure{texture_rect = {1, 1, 1, 1}}");
    EXPECT_EQ(record.bitmap().texture_coordinates, (kvl_gui::TextureQuad{0, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(run("return b:width()"), "100");

    // A name the store does not hold warns once in its call; the fetch then
    // holds it, so a later call finds it preloaded.
    kvl::LogCapture log;
    const auto warnings = [&log](const char* name) {
        int count = 0;
        for (const auto& line : log.lines())
            count += line.channel == "WRN" &&
                     line.text.find(std::string("[Gui] Texture ") + name + " was not preloaded.") == 0;
        return count;
    };
    ok("b:set_image('green')");
    EXPECT_EQ(warnings("green"), 1);
    EXPECT_EQ(run("return b:texture_name() .. ' ' .. b:texture_width()"), "green 2");
    ok("b:set_image('blue') b:set_image('green')");
    EXPECT_EQ(warnings("blue"), 1);
    EXPECT_EQ(warnings("green"), 1);
    EXPECT_NE(record.bitmap().texture, nullptr);
}

TEST_F(DrawablesTest, AMultiBitmapGrowsItsChannelsAndAnswersZeroWithoutMaterial) {
    ok("m = p:multi_bitmap{channels = 1}");
    const auto& record = global<gui::MultiBitmap>("m").workspace_object();
    ok("m:set_texture_rect(2, 0, 0, 0.5, 0.5)");
    ASSERT_EQ(record.multi_bitmap().channels.size(), 3u);
    EXPECT_EQ(record.multi_bitmap().channels[1], (kvl_gui::TextureQuad{0, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(record.multi_bitmap().channels[2], (kvl_gui::TextureQuad{0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f}));
    ok("m:set_texture_coordinates(0, Vector3(0.1, 0.2, 0), Vector3(0.3, 0.4, 0), Vector3(0.5, 0.6, 0), "
       "Vector3(0.7, 0.8, 0))");
    EXPECT_EQ(record.multi_bitmap().channels[0], (kvl_gui::TextureQuad{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
    ok("m:set_channels(1)");
    EXPECT_EQ(record.multi_bitmap().channels.size(), 1u);
    EXPECT_EQ(run("return m:texture_width('diffuse') .. ' ' .. m:texture_height('diffuse_texture')"), "0 0");
    // An unknown configuration keeps the multi-bitmap without material, and says so.
    kvl::LogCapture log;
    ok("m:set_material_configuration('nowhere') m:set_material('stone')");
    EXPECT_TRUE(log.contains("ERR", "[Gui] Material nowhere/stone was not preloaded."));
    EXPECT_EQ(record.multi_bitmap().material, nullptr);
    EXPECT_EQ(std::string(record.main_interface().render_template_name.c_str()), "VertexColorTextured");
}

TEST_F(DrawablesTest, GradientPointsSortStablyAndPackClamped) {
    ok("g = p:gradient()");
    const auto& record = global<gui::Gradient>("g").workspace_object();
    EXPECT_EQ(run("return g:orientation()"), "horizontal");
    ok("g:add_gradient_point(0.5, Color(1, 0, 0)) g:add_gradient_point(0.2, Color(0, 1, 0))"
       " g:add_gradient_point(0.8, Color(0, 0, 1)) g:add_gradient_point(0.5, Color(0, 0, 1))");
    const auto& points = record.gradient().points;
    ASSERT_EQ(points.size(), 4u);
    const float offsets[] = {0.2f, 0.5f, 0.5f, 0.8f};
    const uint32_t colours[] = {0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].offset, offsets[i]) << i;
        EXPECT_EQ(points[i].color, colours[i]) << i;
    }
    ok("g:set_gradient_points{0.5, Color(1.5, -0.2, 0.5), 0.7}");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].color, 0xFFFF007Fu);
    ok("g:set_orientation('Vertical')");
    EXPECT_EQ(record.gradient().orientation, 0);
    ok("g:configure{orientation = 'vertical', gradient_points = {}}");
    EXPECT_EQ(record.gradient().orientation, 1);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(run("return g:orientation()"), "vertical");
}

TEST_F(DrawablesTest, PolygonVerticesAreRelativeToTheSizeAtTheirAddition) {
    ok("q = p:polygon()");
    const auto& record = global<gui::Polygon>("q").workspace_object();
    const auto& vertices = record.polygon().vertices;
    ok("q:add_convex{Vector3(0, 0, 0), Vector3(100, 0, 0), Vector3(100, 50, 0), Vector3(0, 50, 1)}");
    ASSERT_EQ(vertices.size(), 6u);
    const float square[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(vertices[i].x, square[i][0]) << i;
        EXPECT_EQ(vertices[i].y, square[i][1]) << i;
        EXPECT_EQ(vertices[i].z, square[i][2]) << i;
        EXPECT_FALSE(vertices[i].has_color);
    }
    ok("q:clear() v = Vector3(50, 25, 0)"
       " q:add_triangles({v, v, v, v, v, v, v}, Color(0.5, 1, 0, 0))");
    ASSERT_EQ(vertices.size(), 6u) << "seven points are two triangles";
    EXPECT_EQ(vertices[0].x, 0.5f);
    EXPECT_EQ(vertices[0].y, 0.5f);
    EXPECT_TRUE(vertices[5].has_color);
    EXPECT_EQ(vertices[5].color, 0x7FFF0000u);
    ok("q:clear() c = Color(0, 1, 0) q:add_colored_triangles{v, c, v, c, v, c, v, c, v, c, v}");
    EXPECT_EQ(vertices.size(), 3u) << "eleven entries are one triangle";
    EXPECT_EQ(vertices[2].color, 0xFF00FF00u);

    // Drawn after a resize, the vertex stretches with the object.
    ok("q:clear() q:add_triangles{Vector3(0, 0, 0), Vector3(100, 0, 0), v} q:set_size(200, 100)");
    auto& engine = global<gui::Polygon>("q").workspace_object();
    const auto drawn = kvl_gui_test::written(engine);
    ASSERT_EQ(drawn.vertices.size(), 3u);
    EXPECT_NEAR(drawn.vertices[2].x - 10.0f, 100.0f, 1e-4f);
    EXPECT_NEAR(drawn.vertices[2].y - 20.0f, 50.0f, 1e-4f);
}

TEST_F(DrawablesTest, PolygonConfigureClearsOnceBeforeItsFirstShapeKey) {
    ok("v = Vector3(10, 10, 0) c = Color(1, 1, 1, 1)"
       " q = p:polygon{triangles = {v, v, v}, colored_triangles = {v, c, v, c, v, c}}");
    const auto& vertices = global<gui::Polygon>("q").workspace_object().polygon().vertices;
    EXPECT_EQ(vertices.size(), 6u);
    ok("q:configure{x = 5}");
    EXPECT_EQ(vertices.size(), 6u);
    ok("q:configure{convex = {v, v, v, v}}");
    EXPECT_EQ(vertices.size(), 6u) << "cleared, then two triangles";
    EXPECT_FALSE(vertices[0].has_color);
}

TEST_F(DrawablesTest, PolylinePointsLineWidthAndClosedReachTheRecord) {
    ok("l = p:polyline{points = {Vector3(0, 0, 0), Vector3(50, 50, 2)}, line_width = 3, closed = true}");
    const auto& record = global<gui::Polyline>("l").workspace_object().polyline();
    ASSERT_EQ(record.points.size(), 2u);
    EXPECT_EQ(record.points[1].x, 0.5f);
    EXPECT_EQ(record.points[1].y, 1.0f);
    EXPECT_EQ(record.points[1].z, 2.0f);
    EXPECT_EQ(record.line_width, 3.0f);
    EXPECT_TRUE(record.closed);
    EXPECT_EQ(run("l:set_line_width(5) l:set_closed(false) return l:line_width() .. tostring(l:closed())"), "5false");
}

TEST_F(DrawablesTest, PointsOnAnObjectWithoutSizeAndValuesOfTheWrongKindRaise) {
    ok("flat = p:polygon{width = 0} thin = p:polyline{height = 0} q = p:polygon() g = p:gradient() r = p:rect()"
       " v = Vector3(1, 1, 0)");
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"flat:add_convex{v, v, v}", "add_convex: the object has no size"},
        {"thin:set_points{v}", "set_points: the object has no size"},
        {"r:set_color(5)", "is not a Color"},
        {"g:add_gradient_point(0.5, 'red')", "is not a Color"},
        {"g:set_gradient_points(5)", "set_gradient_points: the argument is not a table"},
        {"g:set_gradient_points{0.5, 7}", "set_gradient_points: entry 2 is not a Color"},
        {"q:add_convex{v, v, 3}", "add_convex: entry 3 is not a Vector3"},
        {"q:add_triangles({v, v, v}, 5)", "is not a Color"},
        {"q:add_colored_triangles{v, v}", ""}, // too short: nothing to read
        {"q:add_colored_triangles{v, v, v, v, v, v}", "add_colored_triangles: entry 2 is not a Color"},
        {"thin:set_points(Vector3(1, 1, 1))", "set_points: the argument is not a table"},
    };
    for (const auto& c : cases) {
        const std::string result = run(c.call);
        if (*c.message == '\0') {
            EXPECT_EQ(result, "nil") << c.call;
            continue;
        }
        EXPECT_NE(result.find("error: "), std::string::npos) << c.call;
        EXPECT_NE(result.find(c.message), std::string::npos) << c.call << ": " << result;
    }
    EXPECT_TRUE(global<gui::Polygon>("flat").workspace_object().polygon().vertices.empty());
    EXPECT_TRUE(global<gui::Polygon>("q").workspace_object().polygon().vertices.empty());
    // An empty list divides nothing.
    ok("thin:set_points{}");
}

TEST_F(DrawablesTest, DeadAndNamedRectsPrintAsTheirClass) {
    ok("r = p:rect{name = 'frame'}");
    EXPECT_EQ(run("return tostring(r):match('^%[Rect \"frame\" .+%]$') ~= nil"), "true") << run("return tostring(r)");
    ok("p:remove(r)");
    EXPECT_EQ(run("return tostring(r)"), "[Rect NULL]");
    EXPECT_NE(run("r:set_color(Color(1, 1, 1, 1))").find("error: "), std::string::npos);
    EXPECT_NE(run("r:rotation()").find("error: "), std::string::npos);
}

TEST_F(DrawablesTest, HiddenDrawablesLeaveTheMergerAndComeBackWhenShown) {
    ok("h = p:panel{visible = false} r = h:rect() s = p:rect()");
    const auto& hidden = global<gui::Rect>("r").workspace_object();
    const auto& shown = global<gui::Rect>("s").workspace_object();
    EXPECT_FALSE(hidden.helpers().at(0)->merged());
    EXPECT_TRUE(shown.helpers().at(0)->merged());
    ok("h:show() s:hide()");
    EXPECT_TRUE(hidden.helpers().at(0)->merged());
    EXPECT_FALSE(shown.helpers().at(0)->merged());
}

} // namespace
