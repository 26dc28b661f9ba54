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
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RaycastQuery;
class Unit;

namespace kvl {
class Archive;
class FileSystem;
class LineObject3D;
} // namespace kvl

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
    // The heap order of `_disabled_links`: the earliest expiry on top.
    static bool expires_later(const DisabledLink& x, const DisabledLink& y) { return x.expiry > y.expiry; }
    using AreaKey = std::pair<const Unit*, int32_t>;
    using Corners = std::array<kvl::Vector3, 4>;
    // A remove job's id for every id of its owner.
    static constexpr int32_t EVERY_ID = 2147483647;
    // A dynamic area in the graph: its corner nodes and where they were
    // made. The removal reads the corners' positions here, since the freed
    // node records may be taken by new nodes before its job runs.
    struct DynamicArea {
        kvl::Vector3 centre;
        float radius = 0.0f;
        std::array<uint32_t, 4> corners{};
        Corners corner_positions{};
    };
    // Queued work on one dynamic area, advanced one step at a time.
    struct DynamicJob {
        enum Kind : int32_t { ADD = 0, REMOVE = 1 };
        int32_t kind = ADD;
        AreaKey key{nullptr, 0};
        Corners corners{};
        int32_t state = 0;
        int32_t i = 0, j = 0, k = 0;
        std::vector<uint32_t> candidates;
        std::array<uint32_t, 4> corner_nodes{};
        kvl::Vector3 centre;
        float radius = 0.0f;
    };

    // A sphere of space a search keeps out of.
    struct BlockingSphere {
        kvl::Vector3 centre;
        float radius_squared = 0.0f;
    };
    using Exclusions = std::vector<int32_t>;
    using Blockers = std::vector<BlockingSphere>;
    // The A* estimate's weight, one for every graph (main thread only).
    static float s_heuristic_weight;

    static void register_script_methods(kvl::script::ClassBinding<NavGraph>& binding);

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

    // Run-time changes. Times are the main timer's seconds; the jobs of
    // dynamic areas run a few steps a frame in `update`.
    void disable_temporary(const kvl::Vector3& a, const kvl::Vector3& b, float seconds);
    void move_dynamic(const Unit* owner, int32_t id, const Corners& corners);
    void add_dynamic(const Unit* owner, const Corners& corners);
    void remove_dynamic(const Unit* owner);
    void queue_add_area(const Unit* owner, int32_t id, const Corners& corners);
    // One step of the job; true when it is finished.
    bool run_add_job(DynamicJob& job);
    bool run_remove_job(DynamicJob& job);
    // The frame's work: at most one expiry, then jobs within the budget.
    // Answers the number of job steps run.
    int32_t update();
    // Job steps a frame may take with this many jobs queued.
    static int32_t step_budget(size_t jobs);
    static constexpr double FRAME_STEP_SECONDS = 0.0016666667;

    // Path search (graph space). The filter, when given, is called with
    // (candidate, p) and is released before these return.
    int32_t find_closest(const kvl::Vector3& p, float inner, float outer, bool reach, const Exclusions& excluded,
                         const Blockers& blockers, kvl::ScriptRef* filter);
    int32_t find_nearest(const kvl::Vector3& p, bool reach, const Exclusions& excluded, const Blockers& blockers,
                         float largest_radius, kvl::ScriptRef* filter);
    // The path is left in the nodes' parent fields.
    bool astar(int32_t start, int32_t goal, const Exclusions& excluded, const Blockers& blockers);
    void find_path(const kvl::Vector3& from, const kvl::Vector3& to, const Exclusions& excluded,
                   const Blockers& blockers, std::vector<kvl::Vector3>& path);
    // Entries first to last (1-based) of a path; each pair among them but
    // the last must be an open link between live nodes.
    bool validate_path(const std::vector<kvl::Vector3>& path, int32_t first, int32_t last) const;
    // Script arguments first to last (graph-space points): a table of
    // {centre, radius} spheres and a table of positions, or a list of
    // "sphere", centre, radius and positions. Spheres exclude their nodes
    // and block; positions exclude the node there. Numbers are checked as
    // arguments of `call`.
    void parse_search_arguments(lua_State* L, int first, int last, const char* call, Exclusions& excluded,
                                Blockers& blockers) const;

    // The graph file. A graph is compressed and must be built before it is
    // saved; a refused save writes nothing. A load reads the whole file
    // into a new graph and takes it only when every check passed; positions
    // move by the offset. A damaged file throws an error naming it.
    void save(kvl::Archive& archive);
    void save_file(kvl::FileSystem& files, const std::string& path);
    void load(kvl::Archive& archive, const kvl::Vector3& offset);

    // Debug drawing into a line object. The nodes of one type within 5000
    // of the camera (a world position) get markers and their links lines;
    // by island, each island takes its colour from one palette for all
    // graphs. The path's points are world points.
    void debug_draw(kvl::LineObject3D& lines, const kvl::Vector3& camera, uint8_t type, uint32_t colour,
                    bool by_island) const;
    static void debug_draw_path(kvl::LineObject3D& lines, const std::vector<kvl::Vector3>& path, int32_t first,
                                int32_t last);
    static uint32_t island_colour(int32_t island);

    std::vector<NavNode> _nodes;
    NodeMap _node_map;
    Grid2D _lookup_grid;
    std::vector<uint32_t> _freelist;
    std::vector<DisabledLink> _disabled_links;
    std::multimap<AreaKey, DynamicArea> _areas;
    std::map<AreaKey, Corners> _area_requests;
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
    // The slam ray of one point, whatever the settings.
    void slam_ray(kvl::Vector3& p) const;
    void queue_job(int32_t kind, const Unit* owner, int32_t id, const Corners& corners);
    // The areas a remove job takes: its owner and id, or every id from 0.
    std::pair<std::multimap<AreaKey, DynamicArea>::iterator, std::multimap<AreaKey, DynamicArea>::iterator>
    job_range(const DynamicJob& job);
    // The job's corner node c is still the node made for it.
    bool corner_live(const DynamicJob& job, size_t c) const;
    // Frees an area's corner nodes that are still its own.
    void remove_area_corners(const DynamicArea& area);
    // The links of the job's candidates that cross the corners' plan; one
    // cast a call, the others passed over.
    bool next_crossing_link(DynamicJob& job, const Corners& quad, bool height_test, uint32_t& from,
                            uint32_t& to);
    // One ring of find_closest, the filter kept; a filter's script error is
    // logged once while `reported` is false.
    int32_t closest_in_ring(const kvl::Vector3& p, float inner, float outer, bool reach, const Exclusions& excluded,
                            const Blockers& blockers, const kvl::ScriptRef* filter, bool& reported);
};
