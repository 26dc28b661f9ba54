#pragma once
// The unit-search service ("Search" to scripts): the search maps by name,
// made on first use, and the navigation graphs by name, made on the first
// "nav" for that name and kept until shut-down. Each frame it advances
// every graph and draws the graphs whose debug drawing is on.
#include "navigation/navgraph.h"
#include "world/search_map.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <map>
#include <memory>

class ScriptSearch : public kvl::ScriptReference<ScriptSearch> {
public:
    static constexpr uint32_t TYPE_ID = 0x5EA2C4A1;
    static constexpr const char* TYPE_NAME = "ScriptSearch";
    static void register_script_methods(kvl::script::ClassBinding<ScriptSearch>& binding);

    ScriptSearch() = default;
    ~ScriptSearch() override;
    ScriptSearch(const ScriptSearch&) = delete;
    ScriptSearch& operator=(const ScriptSearch&) = delete;

    // The map of that name, made empty on first use.
    SearchMap& search_map(kvl::idstring name);
    // The map of that name, or null.
    SearchMap* find_search_map(kvl::idstring name) const;
    size_t num_search_maps() const { return _maps.size(); }

    // The graph of that name, made on first use.
    NavGraph& nav(kvl::idstring name);
    size_t num_graphs() const { return _graphs.size(); }
    // Debug drawing of a graph, coloured by island or by node type.
    void set_debug_draw(const NavGraph& graph, bool on, bool by_island);

    // The frame's step: every graph's update, then the debug drawing seen
    // from the camera (a world position).
    void update(const kvl::Vector3& camera);
    // A program switch keeps the graphs: they live until shut-down.
    void reset() {}

private:
    std::map<kvl::idstring, std::unique_ptr<SearchMap>> _maps;
    std::map<kvl::idstring, std::unique_ptr<NavGraph>> _graphs;
    // Graphs drawn each frame, with their colour-by-island switch.
    std::map<const NavGraph*, bool> _debug_drawn;
};
