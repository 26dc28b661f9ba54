// Linking one node to its neighbours: nearest first, no second link in a
// direction already covered, no link to a disabled or already linked node
// or one at the radius or beyond, none past 20 links, and one-way links
// where only one direction passes the clearance and step tests (over real
// boxes on the physics library).
#include "nav_world_fixture.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace nav_test {
namespace autolink {

// The ground, and left of x = 445 a platform 100 high.
class NavAutolink : public NavWorld {
protected:
    NavAutolink() { build({ground_box({-500, -500, 0}, {9000, 9000, 0}), {"platform", {-500, -500, 0}, {445, 500, 100}}}); }
};

// Node 0 on the ground, far from the platform; the others around it.
const Vector3 origin{2000, 2000, 0};
Vector3 at(float x, float y) { return origin + Vector3{x, y, 0}; }

struct Link {
    uint32_t target;
    uint8_t flags;      // of the linked node's slot
    uint8_t back_flags; // of the target's slot back
};

struct Case {
    const char* what;
    std::vector<Vector3> nodes;
    uint32_t linked = 0;
    float max_cosine = 0.8f;
    float radius = 300.0f;
    std::vector<uint32_t> disabled;
    std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> earlier_links; // a, b, a's flags
    std::vector<uint32_t> filled; // nodes given 20 links to far nodes first
    std::vector<Link> made;       // the linked node's new slots in order
};

// 1 straight ahead at 100, 2 nearly behind it at 200, 3 to the side at 150.
const std::vector<Vector3> fan{at(0, 0), at(100, 0), at(200, 10), at(0, 150)};

TEST_F(NavAutolink, CandidatesTakeTheirTurnNearestFirst) {
    const std::vector<Case> cases = {
        {"the one behind the first is covered", fan, 0, 0.8f, 300.0f, {}, {}, {}, {{1, 0, 0}, {3, 0, 0}}},
        {"a limit of 2 never covers", fan, 0, 2.0f, 300.0f, {}, {}, {}, {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}}},
        {"a limit of -2 links nothing", fan, 0, -2.0f, 300.0f, {}, {}, {}, {}},
        {"a disabled candidate covers nothing", fan, 0, 0.8f, 300.0f, {1}, {}, {}, {{3, 0, 0}, {2, 0, 0}}},
        {"the radius is out, just inside is in", {at(0, 0), at(300, 0), at(0, 299)}, 0, 2.0f, 300.0f, {}, {}, {},
         {{2, 0, 0}}},
        {"an earlier link stays as it was", fan, 0, 2.0f, 300.0f, {}, {{0, 3, NAV_LINK_TEMPORARY}}, {},
         {{1, 0, 0}, {2, 0, 0}}},
        {"an earlier link covers its direction", fan, 0, 0.8f, 300.0f, {}, {{0, 1, 0}}, {}, {{3, 0, 0}}},
        // Only links no longer than the candidate's distance count.
        {"a longer earlier link covers nothing nearer", fan, 0, 0.8f, 300.0f, {}, {{0, 2, 0}}, {}, {{1, 0, 0}, {3, 0, 0}}},
        {"a full node links nothing", fan, 0, 2.0f, 300.0f, {}, {}, {0}, {}},
        {"a full candidate is passed over", fan, 0, 2.0f, 300.0f, {}, {}, {1}, {{3, 0, 0}, {2, 0, 0}}},
        // Down from the platform passes, up does not.
        {"from the platform down", {Vector3{400, 0, 100}, Vector3{500, 0, 0}}, 0, 0.8f, 300.0f, {}, {}, {},
         {{1, 0, NAV_LINK_ONE_WAY}}},
        {"from the ground up", {Vector3{400, 0, 100}, Vector3{500, 0, 0}}, 1, 0.8f, 300.0f, {}, {}, {},
         {{0, NAV_LINK_ONE_WAY, 0}}},
    };
    for (const Case& c : cases) {
        NavGraph g;
        g._autolink_distance = c.radius;
        g._autolink_max_cos = c.max_cosine;
        // The clearance box starts 120 - 25 above the lower point, so that it
        // passes over the platform's edge on the way down.
        g._ray_height_low = 120.0f;
        for (const Vector3& p : c.nodes)
            g.create_node(NAV_STATIC, p);
        for (const uint32_t d : c.disabled)
            g._nodes[d].disabled = 1;
        for (const auto& [a, b, flags] : c.earlier_links) {
            g.link_nodes(a, b);
            g._nodes[a].set_link_flags(b, flags);
        }
        // Far nodes, out of every radius, to fill slots with.
        for (const uint32_t f : c.filled)
            for (int k = 0; k < NavNode::MAX_LINKS; ++k)
                g.link_nodes(f, g.create_node(NAV_STATIC, at(5000.0f + 10.0f * k, 5000.0f)));
        g.build_static();
        const NavNode before = g._nodes[c.linked];
        const std::vector<NavNode> others(g._nodes.begin(), g._nodes.end());

        g.autolink_node(c.linked);
        const NavNode& node = g._nodes[c.linked];
        ASSERT_EQ(node.link_count, before.link_count + c.made.size()) << c.what;
        for (uint32_t s = 0; s < before.link_count; ++s) {
            EXPECT_EQ(node.links[s].target, before.links[s].target) << c.what;
            EXPECT_EQ(node.links[s].flags, before.links[s].flags) << c.what;
        }
        for (size_t k = 0; k < c.made.size(); ++k) {
            const NavLink& slot = node.links[before.link_count + k];
            EXPECT_EQ(slot.target, c.made[k].target) << c.what << " " << k;
            EXPECT_EQ(slot.flags, c.made[k].flags) << c.what << " " << k;
            EXPECT_EQ(g._nodes[c.made[k].target].find_link(c.linked).flags, c.made[k].back_flags) << c.what;
        }
        // Only the linked node and the nodes it linked changed.
        for (uint32_t i = 0; i < g._nodes.size(); ++i) {
            const bool linked = i == c.linked || std::any_of(c.made.begin(), c.made.end(),
                                                              [i](const Link& l) { return l.target == i; });
            if (i != c.linked) {
                EXPECT_EQ(g._nodes[i].link_count, others[i].link_count + (linked ? 1 : 0)) << c.what << " " << i;
            }
        }
    }
}

} // namespace autolink
} // namespace nav_test
