// Navpoints and navpoint vectors from Lua: chains and loops, copies,
// containment, the nearest segment, and references that outlive what they
// name.
#include "../world/world_fixture.h"
#include "../world/world_script_support.h"

#include "application/utility_script_classes.h"
#include "navigation/navpoint.h"

#include <string>

namespace nav_test {
namespace navpoints {

using world_test::run;
using world_test::script_error;

class NavpointScripts : public world_test::WorldFixture {
protected:
    NavpointScripts() {
        opt.push(L);
        lua_setglobal(L, "ScriptOpt");
    }
    ScriptOpt opt;
};

TEST_F(NavpointScripts, ChainsLoopsAndANewChainAfterTheLoop) {
    run(L, R"lua(
        local v = ScriptOpt:navpoint_vector()
        assert(v.type_name == "NavpointVector" and v:size() == 0)
        assert(v:back() == nil and v:get(0) == nil)
        local a = v:add(nil, Vector3(0, 0, 0), "path")
        v:add(nil, Vector3(100, 0, 0))
        v:add(nil, Vector3(100, 100, 0), "path")
        local b, c = v:get(1), v:get(2)
        assert(v:size() == 3 and v:back():pos() == Vector3(100, 100, 0))
        assert(v:get(0):prev() == nil and v:get(2):next() == nil)
        assert(v:get(0):next():pos() == Vector3(100, 0, 0) and b:prev():pos() == Vector3(0, 0, 0))
        assert(v:get(0):group() == "path" and b:group() == "")
        assert(v:get(3) == nil and v:get(-1) == nil and v:get(0.5) == nil, "outside the vector: nil")
        v:close_loop()
        assert(v:get(2):next():pos() == Vector3(0, 0, 0) and v:get(0):prev():pos() == Vector3(100, 100, 0))
        v:close_loop()
        v:add(nil, Vector3(500, 0, 0))
        local d = v:back()
        assert(d:prev() == nil, "a new chain after the loop")
        assert(v:get(2):next():pos() == Vector3(0, 0, 0), "the loop stays")
        -- The kinds.
        assert(d:is_normal() and not d:is_goal())
        d:set_goal() assert(d:is_goal() and not d:is_normal())
        d:set_enter() assert(d:is_enter())
        d:set_normal() assert(d:is_normal())
        v:clear()
        assert(v:size() == 0 and v:back() == nil)
        v:add(nil, Vector3(1, 2, 3))
        assert(v:get(0):prev() == nil and v:get(0):next() == nil)
    )lua");
}

TEST_F(NavpointScripts, CopiesContainmentAndTheNearestSegment) {
    run(L, R"lua(
        local v = ScriptOpt:navpoint_vector()
        v:add(nil, Vector3(0, 0, 0), "g")
        v:add(nil, Vector3(100, 0, 0), "g")
        v:add(nil, Vector3(100, 100, 0), "g")
        local copy = v:copy()
        v:clear()
        v:add(nil, Vector3(9, 9, 9))
        -- The copy's points chain inside the copy, not inside v.
        assert(copy:size() == 3 and copy:get(0):next():pos() == Vector3(100, 0, 0))
        assert(copy:get(0):next():next():pos() == Vector3(100, 100, 0))
        local other = ScriptOpt:navpoint_vector()
        local p = other:add(nil, Vector3(100, 0, 0), "g")
        p:set_goal()
        assert(copy:contains(p), "the kind is not compared")
        assert(not copy:contains(other:add(nil, Vector3(100, 0, 0), "h")), "the group is")
        assert(not copy:contains(Vector3(100, 0, 0)) and not copy:contains(nil))
        -- Segments start at points with a successor: the open chain's last starts none.
        assert(copy:closest_segment(Vector3(50, -30, 0)):pos() == Vector3(0, 0, 0))
        assert(copy:closest_segment(Vector3(130, 60, 0)):pos() == Vector3(100, 0, 0))
        assert(copy:closest_segment(Vector3(0, 200, 0)):pos() == Vector3(100, 0, 0), "nearest is (100, 100)")
        local one = ScriptOpt:navpoint_vector()
        one:add(nil, Vector3(0, 0, 0))
        assert(one:closest_segment(Vector3(0, 0, 0)) == nil, "one point has no segment")
        one:add(nil, Vector3(0, 0, 0))
        assert(one:closest_segment(Vector3(5, 0, 0)) == nil, "a segment of no length is never chosen")
    )lua");
    EXPECT_NE(script_error(L, "ScriptOpt:navpoint_vector():closest_segment(Vector3(0/0, 0, 0))")
                  .find("NavpointVector:closest_segment"),
              std::string::npos);
}

TEST_F(NavpointScripts, ReferencesReadAsGoneWithWhatTheyName) {
    run(L, R"lua(
        crate = World:spawn_unit('crate', Vector3(0, 0, 0), Rotation())
        v = ScriptOpt:navpoint_vector()
        held = v:add(crate, Vector3(0, 0, 0))
        assert(held:unit() == crate)
        World:delete_unit(crate)
        assert(held:unit() == nil, "the unit is held weakly")
        for i = 1, 100 do v:add(nil, Vector3(i, 0, 0)) end
        assert(not held:alive(), "the vector grew past its room")
        assert(v:get(0):alive() and v:get(0):unit() == nil)
        last = v:back()
        v = nil
    )lua");
    run(L, "collectgarbage('collect') collectgarbage('collect')");
    run(L, "assert(not last:alive(), 'the collected vector takes its points')");
    EXPECT_NE(script_error(L, "last:pos()").find("pos"), std::string::npos);
}

} // namespace navpoints
} // namespace nav_test
