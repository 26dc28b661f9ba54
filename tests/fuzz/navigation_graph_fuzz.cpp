// One navigation graph file: a damaged file (cut short, lying counts, a type
// or link target out of range, an index or grid entry unlike its node) is
// refused with an error naming the file and the graph stays empty; a sound
// one gives a graph whose links and entries all name live nodes, which
// searches, saves and reads back again.
#include "fuzz_target.h"

#include "navigation/navgraph.h"
#include "physics/physicssettings.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cstdlib>
#include <string>

namespace {

// The reader's own checks (see fuzz_target.h).
// The archive's range errors come wrapped in the file's name too.
constexpr std::string_view navigation_sources[] = {"navigation:", "grid2d:", "Archive::"};

PhysicsSettings& settings() {
    static PhysicsSettings* instance = new PhysicsSettings();
    return *instance;
}

void check_graph(const NavGraph& graph) {
    const size_t n = graph._nodes.size();
    for (const NavNode& node : graph._nodes) {
        if (node.type == NAV_FREE)
            continue;
        if (node.link_count > NavNode::MAX_LINKS)
            std::abort();
        for (uint32_t s = 0; s < node.link_count; ++s)
            if (node.links[s].target >= n || graph._nodes[node.links[s].target].type == NAV_FREE ||
                (node.links[s].flags & NAV_LINK_AREA))
                std::abort();
    }
    for (const auto& [position, index] : graph._node_map)
        if (index >= n || !(graph._nodes[index].position == position))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    (void)settings();
    kvl::Archive archive("fuzz.nav", new kvl::ConstMemoryDataStore(data, static_cast<uint32_t>(size), false), 0,
                         size, false);
    NavGraph graph;
    bool read = false;
    kvl_fuzz::expect_error_or_success({navigation_sources, kvl_fuzz::archive_sources}, [&] {
        try {
            graph.load(archive, {0.0f, 0.0f, 0.0f});
        } catch (const kvl::ErrorWithCStack& error) {
            if (std::string(error.what()).rfind("File fuzz.nav is damaged: ", 0) != 0)
                std::abort();
            throw;
        }
        read = true;
    });
    if (!read) {
        if (!graph._nodes.empty() || !graph._node_map.empty())
            std::abort();
        return 0;
    }
    check_graph(graph);
    if (!graph._nodes.empty()) {
        const NavGraph::Exclusions none;
        const NavGraph::Blockers no_blockers;
        const int32_t s = graph.find_nearest(graph._nodes.front().position, false, none, no_blockers, 1600.0f, nullptr);
        const int32_t t = graph.find_nearest(graph._nodes.back().position, false, none, no_blockers, 1600.0f, nullptr);
        graph.astar(s, t, none, no_blockers);
    }
    // What was read saves and reads back.
    kvl::Archive out("fuzz_out.nav", new kvl::MemoryDataStore(), 0, 0, true);
    graph.save(out);
    out.set_position(0, 0);
    NavGraph again;
    again.load(out, {0.0f, 0.0f, 0.0f});
    check_graph(again);
    return 0;
}
