// "ScriptPolygon2D" and "OOBB" from real scripts, with Vector3 values.
#include "../script_test_support.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/classes/script_polygon2d.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/line_sink.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;
using Cases = std::vector<std::pair<const char*, const char*>>;

class GeometryScript : public ::testing::Test {
protected:
    GeometryScript() {
        kvl::ScriptPolygon2D::register_script_class();
        kvl::ScriptOOBB::register_script_class();
        kvl::script::bind_value_classes(L);
        run(L, R"(
            function v(x, y, z) return Vector3(x, y, z or 0) end
            function text(p) return string.format("%g,%g,%g", p.x, p.y, p.z) end
            square = ScriptPolygon2D(v(0, 0), v(1, 0), v(1, 1), v(0, 1))
            box = OOBB(v(1, 1, 1), v(2, 0, 0), v(0, 3, 0), v(0, 0, 4))
        )");
    }

    void expect_cases(const Cases& cases) {
        for (const auto& [code, expected] : cases)
            EXPECT_EQ(eval(L, code), expected) << code;
    }

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(GeometryScript, PolygonConstructionAndText) {
    expect_cases({
        {"#ScriptPolygon2D()", "0"},
        {"tostring(ScriptPolygon2D())", "ScriptPolygon2D {}"},
        {"ScriptPolygon2D():inside(v(0, 0))", "false"},
        {"text(ScriptPolygon2D():closest_edge_point_to(v(3, 4)))", "0,0,0"},
        {"ScriptPolygon2D({v(1, 2), v(3, 4), 5}):maxn()", "2"},
        {"text(ScriptPolygon2D(v(1, 2), {v(3, 4)})[2])", "3,4,0"},
        {"ScriptPolygon2D(7, 'x', {}):maxn()", "0"},
        {"ScriptPolygon2D(v(1, 2.5)):to_string()", "ScriptPolygon2D {Vector3(1, 2.5), }"},
        {"ScriptPolygon2D.type_name", "ScriptPolygon2D"},
        {"square.type_name", "ScriptPolygon2D"},
        {"square.no_such_key", "nil"},
        {"square[true]", "nil"},
    });
}

TEST_F(GeometryScript, UnitSquareQueries) {
    expect_cases({
        {"square:inside(v(0.5, 0.5))", "true"},
        {"square:inside(v(1.5, 0.5))", "false"},
        {"text(square:closest_edge_point_to(v(0.5, 2)))", "0.5,1,0"},
        {"square:distance_to_edge(v(0.5, 2))", "1"},
        {"text(square[1])", "0,0,0"},
        {"text(square[-1])", "0,1,0"},
        {"text(square[-4])", "0,0,0"},
        {"square[5]", "nil"},
        {"square[-5]", "nil"},
        {"square[0]", "nil"},
        {"#square:to_table()", "4"},
        {"text(square:to_table()[3])", "1,1,0"},
    });
}

TEST_F(GeometryScript, PolygonEdits) {
    run(L, R"(
        p = ScriptPolygon2D(v(1, 1), v(2, 2), v(3, 3))
        p[5] = v(9, 9)
        n_after_grow = #p
        fourth = text(p[4])
        p[-1] = v(8, 8)
        p[0] = v(7, 7)
        p[-6] = v(7, 7)
        last = text(p[5])
        p:insert(v(5, 5))
        p:insert(1, v(0, 0))
        p:insert(99, v(6, 6))
        p:insert(0, v(6, 6))
        p:insert()
        p:insert(1, v(6, 6), 3)
        count = #p
        first = text(p[1])
        removed_last = text(p:remove())
        removed_first = text(p:remove(1))
        removed_none = text(p:remove(40))
        count_after = #p
        empty_removed = text(ScriptPolygon2D():remove())
    )");
    expect_cases({
        {"n_after_grow", "5"},
        {"fourth", "0,0,0"},
        {"last", "8,8,0"},
        {"count", "7"},
        {"first", "0,0,0"},
        {"removed_last", "5,5,0"},
        {"removed_first", "0,0,0"},
        {"removed_none", "0,0,0"},
        {"count_after", "5"},
        {"empty_removed", "0,0,0"},
    });
}

TEST_F(GeometryScript, PolygonRefusesWrongKindsAndRunawayGrowth) {
    const char* refused[] = {
        "square:inside(3)",
        "square:insert('a')",
        "square:insert('first', v(1, 1))",
        "square:remove('x')",
        "square['x'] = v(1, 1)",
        "square[2] = 5",
        "square[70000] = v(1, 1)",
        "ScriptPolygon2D.inside(box, v(0, 0))",
    };
    for (const char* code : refused)
        EXPECT_ANY_THROW(run(L, code)) << code;
    EXPECT_EQ(eval(L, "#square"), "4");
    run(L, "square[4 + 65536] = v(1, 1)");
    EXPECT_EQ(eval(L, "#square"), "65540");
}

TEST_F(GeometryScript, BoxMeasures) {
    expect_cases({
        {"text(box:size())", "4,6,8"},
        {"box:volume()", "192"},
        {"box:area()", "104"},
        {"text(box:center())", "1,1,1"},
        {"text(box:corner(0))", "-1,-2,-3"},
        {"text(box:corner(7))", "3,4,5"},
        {"text(box:corner(4))", "3,-2,-3"},
        {"text(box:edge(1))", "0,3,0"},
        {"box:edge(3)", "nil"},
        {"select('#', box:edge(-1))", "0"},
        {"text(box:to_local(v(2, 2, 2)))", "1,1,1"},
        {"box:point_inside(v(3, 4, 5))", "true"},
        {"box:point_inside(v(3.5, 1, 1))", "false"},
        {"box:distance_to_point(v(1, 1, 1))", "0"},
        {"box:distance_to_point(v(6, 8, 1))", "5"},
        {"tostring(box)", "OOBB"},
        {"box:tostring()", "OOBB"},
        {"box == OOBB(v(1, 1, 1), v(2, 0, 0), v(0, 3, 0), v(0, 0, 4))", "true"},
        {"box == OOBB(v(1, 1, 1), v(2, 0, 0), v(0, 3, 0), v(0, 0, 5))", "false"},
        {"box < OOBB(v(1, 1, 1), v(2, 0, 0), v(0, 3, 0), v(0, 0, 5))", "true"},
        {"box <= OOBB(v(1, 1, 1), v(2, 0, 0), v(0, 3, 0), v(0, 0, 4))", "true"},
        {"box:principal_distance(OOBB(v(11, 1, 1), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)))", "7"},
        {"#box:quad_on_plane(v(0, 0, 1))", "4"},
    });
}

TEST_F(GeometryScript, BoxGrowsAndShrinksNeverBelowZero) {
    run(L, "box:shrink(2.5)");
    EXPECT_EQ(eval(L, "text(box:size())"), "0,1,3");
    run(L, "box:grow(1)");
    EXPECT_EQ(eval(L, "text(box:size())"), "2,3,5");
}

TEST_F(GeometryScript, BoxRaycasts) {
    run(L, R"(
        inside_hit, inside_normal = box:raycast(v(2, 1, 1), v(10, 1, 1))
        touch_hit, touch_normal = box:raycast(v(10, 1, 1), v(3, 1, 1))
        far_hit, far_normal = box:raycast(v(10, 1, 1), v(0, 1, 1))
        short_count = select('#', box:raycast(v(10, 1, 1), v(3.5, 1, 1)))
    )");
    expect_cases({
        {"text(inside_hit)", "2,1,1"},
        {"text(inside_normal)", "1,0,0"},
        {"text(touch_hit)", "3,1,1"},
        {"text(touch_normal)", "1,0,0"},
        {"text(far_hit)", "3,1,1"},
        {"short_count", "0"},
    });
}

TEST_F(GeometryScript, BoxRefusesWrongKinds) {
    const char* refused[] = {
        "OOBB(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0))",
        "OOBB(1, 2, 3, 4)",
        "box:corner('x')",
        "box:edge(v(0, 0, 0))",
        "box:grow(nil)",
        "box:raycast(v(0, 0, 0), 5)",
        "box:principal_distance(square)",
        "box:to_local()",
    };
    for (const char* code : refused)
        EXPECT_ANY_THROW(run(L, code)) << code;
}

struct RecordingLines : kvl::LineSink {
    void add_line(const kvl::Vector3&, const kvl::Vector3&, uint32_t argb) override { colours.push_back(argb); }
    std::vector<uint32_t> colours;
};

TEST_F(GeometryScript, DebugDrawSendsTwelveEdges) {
    RecordingLines lines;
    kvl::ScriptOOBB::set_debug_lines(&lines);
    run(L, "box:debug_draw(1, 0, 0)");
    kvl::ScriptOOBB::set_debug_lines(nullptr);
    ASSERT_EQ(lines.colours.size(), 12u);
    EXPECT_EQ(lines.colours[0], 0xFFFF0000u);
    run(L, "box:debug_draw(0, 1, 0)"); // no line object: nothing drawn
    EXPECT_EQ(lines.colours.size(), 12u);
}

TEST_F(GeometryScript, EnginePushedBoxBelongsToItsHandle) {
    auto* pushed = new kvl::ScriptOOBB(kvl::OOBB(kvl::Matrix4::identity(), kvl::Vector3(1, 2, 3)));
    pushed->push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "engine_box");
    EXPECT_EQ(eval(L, "text(engine_box:size())"), "2,4,6");
    run(L, "engine_box = nil collectgarbage() collectgarbage()");
    // The handle's collection deleted the box (AddressSanitizer sees a leak otherwise).
}

} // namespace
