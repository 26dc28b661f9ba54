#include "navigation/navgraph.h"

#include "korvelx/drawing/line_object3d.h"

#include <map>

namespace nav_debug_draw {

constexpr float NEAR_CAMERA = 5000.0f;
constexpr float MARKER_SIZE = 40.0f;
constexpr float PATH_LIFT = 100.0f;
constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t PALETTE[7] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                 0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu};

// Every channel, alpha too, at half intensity (through floats, as the
// colours are mixed elsewhere).
uint32_t halved(uint32_t argb) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float channel = static_cast<float>((argb >> shift) & 0xFFu) / 255.0f * 0.5f;
        result |= static_cast<uint32_t>(channel * 255.0f) << shift;
    }
    return result;
}

} // namespace nav_debug_draw

uint32_t NavGraph::island_colour(int32_t island) {
    // Kept for the whole run, so an island keeps its colour across frames and graphs.
    static std::map<int32_t, uint32_t> palette;
    static uint32_t handed_out = 0;
    const auto found = palette.find(island);
    if (found != palette.end())
        return found->second;
    const uint32_t colour = nav_debug_draw::PALETTE[handed_out++ % 7];
    palette.emplace(island, colour);
    return colour;
}

void NavGraph::debug_draw(kvl::LineObject3D& lines, const kvl::Vector3& camera, uint8_t type, uint32_t colour,
                          bool by_island) const {
    using namespace nav_debug_draw;
    static std::vector<uint32_t> candidates;
    candidates.clear();
    _lookup_grid.cells_near(graph_point(camera), NEAR_CAMERA, candidates);
    const kvl::Vector3 lift{0.0f, 0.0f, _ray_height_low};
    for (const uint32_t c : candidates) {
        const NavNode& node = _nodes[c];
        if (node.type == NAV_FREE || node.disabled || node.type != type)
            continue;
        const uint32_t own = by_island ? island_colour(node.island) : colour;
        const uint32_t marker = has_connected_group(c) ? own : halved(own);
        lines.add_tetrahedron(script_point(node.position + lift), MARKER_SIZE, marker);
        for (uint32_t s = 0; s < node.link_count; ++s) {
            const uint32_t b = node.links[s].target;
            const NavNode& other = _nodes[b];
            // Each link once, from the node of the higher type, or the
            // lower index when the types are equal.
            if (!(other.type < node.type || (other.type == node.type && c < b)))
                continue;
            const bool closed_here = node.links[s].flags != 0;
            const bool closed_there = other.find_link(c).flags != 0;
            const uint32_t line = closed_here && closed_there ? BLACK
                                  : closed_here || closed_there ? halved(own)
                                                                : own;
            lines.add_line(script_point(node.position + lift), script_point(other.position + lift), line);
        }
    }
}

void NavGraph::debug_draw_path(kvl::LineObject3D& lines, const std::vector<kvl::Vector3>& path, int32_t first,
                               int32_t last) {
    const kvl::Vector3 lift{0.0f, 0.0f, nav_debug_draw::PATH_LIFT};
    for (int64_t k = first; k <= static_cast<int64_t>(last) - 2; ++k) {
        if (k < 1 || static_cast<size_t>(k) >= path.size())
            continue;
        lines.add_line(path[k - 1] + lift, path[k] + lift, nav_debug_draw::RED);
    }
}
