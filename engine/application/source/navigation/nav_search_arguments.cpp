#include "navigation/navgraph.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lua.h"

namespace nav_search_arguments {

bool is_vector(lua_State* L, int index) { return kvl::script::is_value<kvl::ScriptVector3>(L, index); }

} // namespace nav_search_arguments

void NavGraph::parse_search_arguments(lua_State* L, int first, int last, const char* call, Exclusions& excluded,
                                      Blockers& blockers) const {
    using kvl::script::finite_vector;
    using kvl::script::number_at_least;
    auto add_sphere = [&](int centre_index, int radius_index) {
        const kvl::Vector3 centre = finite_vector(L, centre_index, call, "sphere centre");
        const float radius = number_at_least(L, radius_index, call, "sphere radius", 0.0f);
        std::vector<uint32_t> inside;
        _lookup_grid.cells_near(centre, radius, inside);
        excluded.insert(excluded.end(), inside.begin(), inside.end());
        blockers.push_back({centre, radius * radius});
    };
    if (first > last)
        return;
    if (lua_istable(L, first)) {
        kvl::script::StackGuard guard(L);
        const int spheres = static_cast<int>(lua_objlen(L, first));
        for (int i = 1; i <= spheres; ++i) {
            lua_rawgeti(L, first, i);
            const int sphere = lua_gettop(L);
            if (!lua_istable(L, sphere))
                kvl::script::refuse_argument(L, call, first, "spheres", "tables {centre, radius}",
                                             kvl::script::argument_text(L, sphere));
            lua_rawgeti(L, sphere, 1);
            lua_rawgeti(L, sphere, 2);
            add_sphere(sphere + 1, sphere + 2);
            lua_settop(L, sphere - 1);
        }
        if (first + 1 <= last && lua_istable(L, first + 1)) {
            const int positions = static_cast<int>(lua_objlen(L, first + 1));
            for (int i = 1; i <= positions; ++i) {
                lua_rawgeti(L, first + 1, i);
                excluded.push_back(find_node(finite_vector(L, -1, call, "position")));
                lua_pop(L, 1);
            }
        }
        return;
    }
    for (int i = first; i <= last; ++i) {
        if (lua_type(L, i) == LUA_TSTRING && std::string(lua_tostring(L, i)) == "sphere") {
            // The centre and radius are the next two arguments, present or not.
            add_sphere(i + 1, i + 2);
            i += 2;
        } else if (nav_search_arguments::is_vector(L, i)) {
            excluded.push_back(find_node(finite_vector(L, i, call, "position")));
        }
    }
}
