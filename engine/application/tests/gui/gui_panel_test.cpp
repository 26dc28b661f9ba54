// Gui objects and panels seen from a real script: the layout of aligned
// children when their panel is resized, layers, visibility down the tree,
// alignment names, the common settings and the panel's list methods.
#include "../../../korvelx/tests/script/script_test_support.h"

#include "gui/gui_panel.h"

#include "korvelx/script/interpreter.h"

#include <gtest/gtest.h>

#include <string>

// Named, so its script helpers stay out of the files built with it.
namespace gui_panel_tests {

using kvl::script_test::eval;
using kvl::script_test::run;

class GuiPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.set_world_shape(0, 0, 100, 50);
        root.push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "root");
    }
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    gui::Panel root;
};

TEST_F(GuiPanelTest, AlignedChildrenFollowAResizeByTheirFactors) {
    // Rectangles worked by hand for a 100 x 50 panel grown to 200 x 50.
    struct Case {
        const char* halign;
        const char* settings;
        const char* expected;
    };
    const Case cases[] = {
        {"left", "x = 10, width = 20", "10 0 20 50"},   {"right", "x = 10, width = 20", "110 0 20 50"},
        {"center", "x = 10, width = 20", "60 0 20 50"}, {"grow", "x = 10, width = 20", "10 0 120 50"},
        {"scale", "x = 10, width = 20", "20 0 40 50"},
    };
    for (const Case& c : cases) {
        run(L, std::string("p = root:panel() child = p:panel{") + c.settings + ", halign = '" + c.halign + "'}");
        run(L, "p:set_size(200, 50)");
        EXPECT_EQ(eval(L, "string.format('%g %g %g %g', child:shape())"), c.expected) << c.halign;
        run(L, "root:remove(p)");
    }
    EXPECT_EQ(eval(L, "child:alive()"), "false");
    EXPECT_EQ(eval(L, "root:num_children()"), "0");
}

TEST_F(GuiPanelTest, AZeroWidePanelMovesRightChildrenAndScalesNothing) {
    run(L, "p = root:panel{width = 0} r = p:panel{halign = 'right'} s = p:panel{halign = 'scale', x = 0}");
    run(L, "p:set_width(100)");
    EXPECT_EQ(eval(L, "string.format('%g %g', r:x(), r:width())"), "100 0");
    EXPECT_EQ(eval(L, "string.format('%g %g', s:x(), s:width())"), "0 0");
}

TEST_F(GuiPanelTest, AMoveShiftsEveryDescendantAndKeepsSizes) {
    run(L, "p = root:panel{x = 5, y = 5, w = 50, h = 20} q = p:panel{x = 3, y = 4, w = 10, h = 10} r = q:panel{x = 1}");
    run(L, "p:move(10, 7)");
    EXPECT_EQ(eval(L, "string.format('%g %g %g %g', q:world_shape())"), "18 16 10 10");
    EXPECT_EQ(eval(L, "string.format('%g %g %g %g', r:world_shape())"), "19 16 10 10");
}

TEST_F(GuiPanelTest, ANewChildCoversItsParentOnItsLayer) {
    run(L, "p = root:panel{x = 5, y = 6, w = 40, h = 30, layer = 4} c = p:panel()");
    EXPECT_EQ(eval(L, "string.format('%g %g %g %g', c:world_shape())"), "5 6 40 30");
    EXPECT_EQ(eval(L, "string.format('%g %g %d %d', c:x(), c:y(), c:layer(), c:world_layer())"), "0 0 0 4");
}

TEST_F(GuiPanelTest, SetLayerKeepsTheChildrensLocalLayers) {
    run(L, "p = root:panel() a = p:panel() b = p:panel{layer = 2}");
    run(L, "p:set_layer(3)");
    EXPECT_EQ(eval(L, "string.format('%d %d %d %d', a:world_layer(), b:world_layer(), a:layer(), b:layer())"),
              "3 5 0 2");
}

// Layers a script gives are whole numbers within 2^24; sums along a deep
// tree stop at the end of the range instead of wrapping round.
TEST_F(GuiPanelTest, LayersFarOutStopAtTheEndsOfTheRange) {
    run(L, "top = root:panel{layer = 1e30} deep = top "
           "for i = 1, 130 do deep = deep:panel{layer = 16777216} end");
    // 2^31 - 1, which a script's float number shows as 2^31.
    EXPECT_EQ(eval(L, "string.format('%d %d', top:world_layer(), deep:world_layer())"), "16777216 2147483648");
    // Every descendant moves down by the top's step of 2^25: 2^31 - 1 - 2^25.
    run(L, "top:set_layer(-16777216)");
    EXPECT_EQ(eval(L, "string.format('%d %d', top:world_layer(), deep:world_layer())"), "-16777216 2113929216");
    run(L, "function try_layer(v) local ok, e = coroutine.resume(coroutine.create(function() top:set_layer(v) end)) "
           "return tostring(ok) .. ' ' .. tostring(e) end");
    for (const char* layer : {"0/0", "1/0", "-1e30", "33554432"}) {
        SCOPED_TRACE(layer);
        const std::string error = eval(L, std::string("try_layer(") + layer + ")");
        EXPECT_EQ(error.rfind("false ", 0), 0u) << error;
        EXPECT_NE(error.find("set_layer"), std::string::npos) << error;
    }
    EXPECT_EQ(eval(L, "string.format('%d', top:world_layer())"), "-16777216");
}

TEST_F(GuiPanelTest, HidingAPanelHidesTheTreeWithoutTouchingOwnFlags) {
    run(L, "p = root:panel() a = p:panel() b = p:panel() c = a:panel() b:hide()");
    run(L, "p:hide()");
    EXPECT_EQ(eval(L, "tostring(a:tree_visible()) .. tostring(c:tree_visible()) .. tostring(a:visible())"),
              "falsefalsetrue");
    run(L, "p:show()");
    EXPECT_EQ(eval(L, "tostring(a:tree_visible()) .. tostring(c:tree_visible()) .. tostring(b:tree_visible())"),
              "truetruefalse");
}

TEST_F(GuiPanelTest, AlignmentReadsItsNameOrItsFactors) {
    struct Case {
        const char* set;
        const char* expected;
    };
    const Case cases[] = {{"{0, 1}", "grow"},
                          {"{0.5, 0, 0, 0}", "center"},
                          {"{0.25, 0}", "0.25 0 0 0"},
                          {"'scale'", "scale"},
                          {"'bottom'", "scale"}, // not a horizontal name: unchanged
                          {"7", "scale"}};
    run(L, "p = root:panel()");
    for (const Case& c : cases) {
        run(L, std::string("p:set_halign(") + c.set + ")");
        EXPECT_EQ(eval(L, "type(p:halign()) == 'table' and table.concat(p:halign(), ' ') or p:halign()"), c.expected)
            << c.set;
    }
}

TEST_F(GuiPanelTest, CommonSettingsApplyInTheirOrder) {
    run(L, "p = root:panel{x = 2, y = 3} p:configure{x = 5}");
    EXPECT_EQ(eval(L, "string.format('%g %g', p:x(), p:y())"), "5 3");
    run(L, "p:configure{w = 10, width = 20}");
    EXPECT_EQ(eval(L, "p:width()"), "10");
    run(L, "p:configure{name = 'n', visible = false, layer = 2.9}");
    EXPECT_EQ(eval(L, "p:name() .. tostring(p:visible()) .. p:layer()"), "nfalse2");
    // The script table's hook runs last and sees the object not yet listed.
    run(L, "seen = nil q = root:panel() q:set_script{configure = function(t) seen = t.k end} q:configure{k = 'v'}");
    EXPECT_EQ(eval(L, "seen"), "v");
}

TEST_F(GuiPanelTest, InsideHoldsOnEveryEdgeAndNotBeyond) {
    run(L, "p = root:panel{x = 10, y = 20, w = 30, h = 40}");
    for (const char* point : {"10, 20", "40, 20", "10, 60", "40, 60", "25, 40"})
        EXPECT_EQ(eval(L, std::string("p:inside(") + point + ")"), "true") << point;
    for (const char* point : {"9.9, 30", "40.1, 30", "20, 19.9", "20, 60.1"})
        EXPECT_EQ(eval(L, std::string("p:inside(") + point + ")"), "false") << point;
}

TEST_F(GuiPanelTest, ChildrenAreListedInCreationOrder) {
    run(L, "a = root:panel{name = 'a'} b = root:panel{name = 'b'}");
    EXPECT_EQ(eval(L, "root:child(0) == a and root:children()[1] == a and root:child('b') == b"), "true");
    EXPECT_EQ(eval(L, "root:child(2)"), "nil");
    EXPECT_EQ(eval(L, "root:child('c')"), "nil");
    EXPECT_EQ(eval(L, "root:root() == root and root:parent():width() == 0"), "true");
    run(L, "root:clear()");
    EXPECT_EQ(eval(L, "tostring(a:alive()) .. root:num_children()"), "false0");
}

TEST_F(GuiPanelTest, ShrinkingTheParentClipsALeftAlignedPanel) {
    gui::Panel* p = root.create_panel(nullptr, 0);
    p->set_world_shape(60, 0, 40, 50);
    root.set_world_shape(0, 0, 80, 50);
    float x, y, w, h;
    p->clip_rect(x, y, w, h);
    EXPECT_EQ(p->world_x(), 60.0f);
    EXPECT_EQ(p->width(), 40.0f);
    EXPECT_EQ(x, 60.0f);
    EXPECT_EQ(w, 20.0f);
}

// Shape settings that are no finite numbers (a definition's "0/0", a
// script's math.huge, a number past the float range) are refused naming the
// key and the value; the object keeps the shape it had.
TEST_F(GuiPanelTest, ShapeSettingsThatAreNoFiniteNumbersAreRefusedNamingTheKey) {
    const struct {
        const char* settings;
        const char* message;
    } cases[] = {
        {"x = 0/0", "[Lua] Object:configure argument 2 (x) needs finite numbers, got nan"},
        {"y = -1/0", "[Lua] Object:configure argument 2 (y) needs finite numbers, got -inf"},
        {"w = math.huge", "[Lua] Object:configure argument 2 (w) needs finite numbers, got inf"},
        {"height = 1e39", "[Lua] Object:configure argument 2 (height) needs finite numbers, got inf"},
    };
    run(L, "c = root:panel{x = 3, y = 4, w = 10, h = 20}");
    for (const auto& c : cases) {
        run(L, std::string("ok, message = coroutine.resume(coroutine.create(function() c:configure{") + c.settings +
                   "} end))");
        EXPECT_EQ(eval(L, "ok"), "false") << c.settings;
        EXPECT_NE(eval(L, "tostring(message)").find(c.message), std::string::npos)
            << c.settings << ": " << eval(L, "tostring(message)");
        EXPECT_EQ(eval(L, "string.format('%g %g %g %g', c:world_shape())"), "3 4 10 20") << c.settings;
    }
}

} // namespace gui_panel_tests
