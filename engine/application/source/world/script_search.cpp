#include "world/script_search.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

ScriptSearch::~ScriptSearch() = default;

SearchMap& ScriptSearch::search_map(kvl::idstring name) {
    std::unique_ptr<SearchMap>& map = _maps[name];
    if (!map)
        map = std::make_unique<SearchMap>();
    return *map;
}

SearchMap* ScriptSearch::find_search_map(kvl::idstring name) const {
    const auto found = _maps.find(name);
    return found == _maps.end() ? nullptr : found->second.get();
}

NavGraph& ScriptSearch::nav(kvl::idstring name) {
    std::unique_ptr<NavGraph>& graph = _graphs[name];
    if (!graph)
        graph = std::make_unique<NavGraph>();
    return *graph;
}

void ScriptSearch::set_debug_draw(const NavGraph& graph, bool on, bool by_island) {
    if (on)
        _debug_drawn[&graph] = by_island;
    else
        _debug_drawn.erase(&graph);
}

void ScriptSearch::update(const kvl::Vector3& camera) {
    for (auto& [name, graph] : _graphs) {
        graph->update();
        const auto drawn = _debug_drawn.find(graph.get());
        kvl::LineObject3D* lines = kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL);
        if (drawn == _debug_drawn.end() || !lines)
            continue;
        graph->debug_draw(*lines, camera, NAV_MANUAL, 0xFFFFFFFFu, drawn->second);
        graph->debug_draw(*lines, camera, NAV_STATIC, 0xFFFF0000u, drawn->second);
        graph->debug_draw(*lines, camera, NAV_DYNAMIC, 0xFF0000FFu, drawn->second);
    }
}

namespace {
namespace script_search_stubs {

int nav(lua_State* L) {
    ScriptSearch& search = *kvl::script::stub_object<ScriptSearch>(L, "nav");
    search.nav(kvl::script::name_argument(L, 2, "ScriptSearch:nav", "name")).push(L);
    return 1;
}

} // namespace script_search_stubs
} // namespace

void ScriptSearch::register_script_methods(kvl::script::ClassBinding<ScriptSearch>& binding) {
    binding.function("nav", kvl::lua_guarded<script_search_stubs::nav>);
}
