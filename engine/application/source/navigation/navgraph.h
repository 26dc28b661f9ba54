#pragma once
// NavGraph: walkable points (nodes) joined by links that units search for
// paths. Nodes live by value in one vector and are named by their index;
// an ordered multimap finds a node by its exact position and a Grid2D finds
// the nodes near a point. Graph space is world space, or the local frame of
// a reference object when one is set. Main thread only.
#include "culling/grid2d.h"
#include "navigation/nav_node.h"
#include "physics/queries/overlap_query.h"
#include "world/slot_mask.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

class RaycastQuery;
class Unit;

class NavGraph : public kvl::ScriptReference<NavGraph> {
public:
    static constexpr uint32_t TYPE_ID = 1479192748;
    static constexpr const char* TYPE_NAME = "NavGraph";
    static constexpr uint32_t NO_NODE = 0xFFFFFFFFu;
    // Ground probe of the step test and the largest walkable slope.
    static constexpr float STEP_PROBE = 350.0f;
    static constexpr float WALK_SLOPE_DEGREES = 60.0f;

    struct PositionLess {
        bool operator()(const kvl::Vector3& a, const kvl::Vector3& b) const {
            if (a.x != b.x)
                return a.x < b.x;
            if (a.y != b.y)
                return a.y < b.y;
            return a.z < b.z;
        }
    };
    using NodeMap = std::multimap<kvl::Vector3, uint32_t, PositionLess>;

    struct DisabledLink {
        uint32_t a = 0;
        uint32_t b = 0;
        float expiry = 0.0f;
    };
    using AreaKey = std::pair<const Unit*, int32_t>;
    // The nodes of one dynamic area: its four corners.
    struct DynamicArea {
        std::array<uint32_t, 4> corners{};
    };
    // Queued work on one dynamic area.
    struct DynamicJob {
        AreaKey key{nullptr, 0};
    };

    NavGraph();
    ~NavGraph() override;
    NavGraph(const NavGraph&) = delete;
    NavGraph& operator=(const NavGraph&) = delete;


    // Node operations, in graph space.
    uint32_t create_node(uint8_t type, const kvl::Vector3& position);
    void link_nodes(uint32_t a, uint32_t b);
    // The first node in map order at exactly the position; -1 when none.
    int32_t find_node(const kvl::Vector3& position) const;
    NodeMap::iterator find_node_entry(const kvl::Vector3& position, uint32_t index);
    void remove_node_at(uint32_t index);
    void swap_nodes(uint32_t a, uint32_t b);
    void compress();
    // Whether five distinct nodes are reached over open links.
    bool has_connected_group(uint32_t index) const;

    // Script-level node operations; their points are script points.
    void add_link(const kvl::Vector3& a, const kvl::Vector3& b);
    void remove_link(const kvl::Vector3& a, const kvl::Vector3& b);
    void set_one_way(const kvl::Vector3& a, const kvl::Vector3& b);
    void remove_node(const kvl::Vector3& p);
    void clear_manual();
    void clear_static();

    // The coordinate frame.
    kvl::Object3D* reference_object() const { return _reference_object.get(); }
    void set_reference_object(kvl::Object3D* object) { _reference_object.set(object); }
    bool local_mode() const;
    kvl::Vector3 local_to_world(const kvl::Vector3& p) const;
    kvl::Vector3 world_to_local(const kvl::Vector3& w) const;
    kvl::Vector3 graph_point(const kvl::Vector3& p) const;
    kvl::Vector3 script_point(const kvl::Vector3& p) const;

    // The queries every cast of the graph is made from.
    OverlapQuery make_shape_query(const char* label) const;
    void make_ray_query(RaycastQuery& query, const char* label, bool use_sphere_radius) const;

    // Clearance, step and link tests (graph space).
    bool shape_cast(OverlapQuery& query, const kvl::Vector3& a, const kvl::Vector3& b, bool rounded) const;
    bool step_test(RaycastQuery& query, const kvl::Vector3& a, const kvl::Vector3& b) const;
    bool can_link(uint32_t a, uint32_t b) const;
    float direction_cover(uint32_t a, uint32_t b) const;

    // The static graph.
    void slam(kvl::Vector3& p) const;
    void add_static(const kvl::Vector3& p);
    void build_static();
    void link_static(uint32_t a) { autolink_node(a); }
    void autolink_node(uint32_t a);
    void mark_islands();

    std::vector<NavNode> _nodes;
    NodeMap _node_map;
    Grid2D _lookup_grid;
    std::vector<uint32_t> _freelist;
    std::vector<DisabledLink> _disabled_links;
    std::map<AreaKey, DynamicArea> _areas;
    std::map<AreaKey, std::array<kvl::Vector3, 4>> _area_requests;
    std::deque<DynamicJob> _jobs;
    kvl::Vector3 _bounds_min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    kvl::Vector3 _bounds_max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    std::vector<uint32_t> _statics_to_link;
    uint32_t _search_stamp = 0;
    // Held weakly: an object that dies leaves the graph in world space.
    kvl::WeakPointer<kvl::Object3D> _reference_object;
    bool _local_mode = false;
    SlotMask _slot_mask = SlotMask::all();
    SlotMask _slam_slot_mask = SlotMask::all();
    uint32_t _ray_include = 1;
    uint32_t _ray_exclude = 0;

    float _slam_up = 0.0f;
    float _slam_down = 0.0f;
    float _autolink_distance = 1600.0f;
    float _autolink_max_cos = 0.8f;
    float _ray_height_low = 50.0f;
    float _ray_height_high = 180.0f;
    int32_t _ray_count = 5;
    float _sphere_cast_radius = 25.0f;
    Unit* _ignore_unit = nullptr;
    float _walk_max_up = 30.0f;
    float _walk_max_drop = 100.0f;
    float _walk_step = 20.0f;
    float _walk_radius = 0.0f;
    int32_t _max_search_nodes = 150;

private:
    void grow_bounds(const kvl::Vector3& p);
    // Finds the nodes at both script points, logging `what` on ERR when
    // either is missing.
    bool find_pair(const kvl::Vector3& a, const kvl::Vector3& b, const char* what, uint32_t& ia, uint32_t& ib) const;
    void remove_nodes_of_type(uint8_t type);
};
