#pragma once
// CullingManager: the culling data of one scene. Groups file their objects
// into culling sets through the object interface, which under threaded
// rendering queues the changes until the frame's synchronisation point, when
// the render thread reads nothing. Every frame the scene's update rebuilds the
// boxes of its lights; the main copy is copied for the render side at the
// same synchronisation point.
#include "culling/culling_box_pruner.h"
#include "culling/culling_group.h"
#include "culling/culling_set.h"
#include "culling/light_box.h"

#include "korvelx/drawing/occluder_quads.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/camera.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kvl {
class EventPublisher;
class LightSet;
class Renderable;
class RenderableObject3D;
} // namespace kvl

class CullingManager : public kvl::RenderStateObject {
public:
    static constexpr int32_t PRIMARY_LIST = 1;
    static constexpr int32_t SHADOW_CASTER_LIST = 2;
    // Query flags: collect the lit and moved objects and assign their
    // lights; the shadow pass, which reads the shadow casters only.
    static constexpr uint32_t QUERY_ASSIGN_LIGHTS = 2;
    static constexpr uint32_t QUERY_SHADOW_PASS = 8;
    // The flags of a scene's render pass and of the world's.
    static constexpr uint32_t SCENE_QUERY = 0x22;
    static constexpr uint32_t WORLD_QUERY = 0x32;

    using Occluders = std::span<const kvl::OcclusionVolume>;

    // What a shadow partition's casters must reach: six planes in the
    // camera's form and the direction and length of the light's sweep.
    struct SweepVolume {
        kvl::Frustum planes;
        kvl::Vector3 direction;
        float length = 0.0f;
    };

    // The set changes of the groups: at once, or queued until the freeze
    // while rendering is threaded (except during a program switch).
    class ObjectInterface : public kvl::RenderStateObject {
    public:
        enum Operation : uint32_t {
            ADD_ENTRY = 0,
            REMOVE_ENTRY = 1,
            ADD_SHADOW_ENTRY = 2,
            REMOVE_SHADOW_ENTRY = 3,
            ADD_OTHER = 4,
            REMOVE_OTHER = 5,
        };
        struct Command {
            culling_manager::CullingSet* set = nullptr;
            uint32_t operation = 0;
            kvl::EventPublisher* object = nullptr;
            culling_manager::Group* group = nullptr;
            uint32_t mask = 0;
            bool use_group_bounds = false;
            bool lit = false;
        };

        explicit ObjectInterface(CullingManager& manager);
        ObjectInterface(const ObjectInterface&) = delete;
        ObjectInterface& operator=(const ObjectInterface&) = delete;

        void add_entry(culling_manager::CullingSet* set, kvl::RenderableObject3D* object, culling_manager::Group* group,
                       uint32_t mask, bool use_group_bounds, bool lit);
        void remove_entry(culling_manager::CullingSet* set, kvl::RenderableObject3D* object, uint32_t mask);
        void add_shadow_entry(culling_manager::CullingSet* set, kvl::RenderableObject3D* object,
                              culling_manager::Group* group, uint32_t mask, bool use_group_bounds);
        void remove_shadow_entry(culling_manager::CullingSet* set, kvl::RenderableObject3D* object, uint32_t mask);
        void add_other(culling_manager::CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask);
        void remove_other(culling_manager::CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask);

        // Applies the queued commands in order of issue and empties the queue.
        void freeze(uint32_t flags) override;

        // Forgets the queued changes that name the group, its owner or its
        // members: the group goes, and they must not reach a set after it.
        void drop_commands_of(const culling_manager::Group& group);
        // Forgets the queued changes of a set that goes.
        void drop_commands_on(const culling_manager::CullingSet* set) {
            std::erase_if(_commands, [set](const Command& command) { return command.set == set; });
        }
        // Forgets every queued change.
        void drop_all_commands() { _commands.clear(); }

        bool queued_mode() const { return _queued; }
        const std::vector<Command>& commands() const { return _commands; }

    private:
        void issue(const Command& command);
        void apply(const Command& command);

        std::vector<Command> _commands;
        bool _queued;
        CullingManager* _manager;
    };

    // Registers with the freezer's static queue; the scene then makes its
    // default group.
    CullingManager();
    CullingManager(const CullingManager&) = delete;
    CullingManager& operator=(const CullingManager&) = delete;
    ~CullingManager() override;

    // A group attached to this manager (a null set means the default set),
    // enabled with light lists when asked. The caller owns it.
    culling_manager::Group* create_group(kvl::RenderableObject3D* owner, uint32_t mask, bool enable,
                                         culling_manager::CullingSet* set, culling_manager::CullingSet* nested_set);
    void add_group(culling_manager::Group* group);
    void remove_group(culling_manager::Group* group);
    // For a change that reaches the sets at once (a group that goes): while
    // changes are queued, the render thread may be querying the sets for the
    // frame it draws, and may be drawing what leaves them; this waits until
    // it has finished.
    void wait_for_render_side() const;
    // Detaches every group and drops the default set's entries without
    // touching their objects (which may be gone), and the queued changes.
    void clear();

    // The frame's rebuild of the light boxes: the dynamic ones always, the
    // static ones when the static set's version moved.
    void rebuild_bounds(const kvl::LightSet& dynamic_lights, const kvl::LightSet& static_lights);
    // The synchronisation point: the main light state becomes the render one.
    void freeze(uint32_t flags) override;

    // The renderables of channel 1 of the default set that the camera sees
    // past the occluders, appended to result in walk order: levels of detail
    // chosen (keep_current_lod takes the view pass's steps) and, with
    // QUERY_ASSIGN_LIGHTS, the lights of the seen objects assigned. One
    // query of each form at a time per manager.
    void query(std::vector<kvl::Renderable*>& result, const kvl::Camera& camera, uint32_t flags,
               bool keep_current_lod, Occluders occluders = {});
    // A step model the last view query (neither swept nor a shadow pass)
    // drew for a level-of-detail object, and how many times: by the model's
    // name, in order of name. Read on the thread that queries.
    struct DrawnStep {
        kvl::idstring model;
        int32_t count = 0;
    };
    const std::vector<DrawnStep>& drawn_lod_steps() const { return _drawn_lod_steps; }
    // The same, keeping only objects whose sweep reaches the volume.
    void query_swept(std::vector<kvl::Renderable*>& result, const kvl::Camera& camera, uint32_t flags,
                     bool keep_current_lod, const SweepVolume& sweep, Occluders occluders = {});
    // Pairs the lit objects with the dynamic light boxes and the moved ones
    // with the static boxes, and writes their light lists.
    void assign_lights(std::vector<kvl::SphereBoundsEntry>& lit, std::vector<kvl::SphereBoundsEntry>& moved,
                       const culling_manager::LightBoxState& lights);

    // The first entry of channel 1 for the object in the primary (1) or the
    // shadow-caster (2) list; null when none.
    static culling_manager::CullableObject* find_entry(culling_manager::CullingSet* set,
                                                       const kvl::RenderableObject3D* object, int32_t list);

    // The set operations, applied at once.
    void add_entry(culling_manager::CullingSet* set, kvl::RenderableObject3D* object, culling_manager::Group* group,
                   uint32_t mask, bool use_group_bounds, bool lit);
    void add_shadow_entry(culling_manager::CullingSet* set, kvl::RenderableObject3D* object,
                          culling_manager::Group* group, uint32_t mask, bool use_group_bounds);
    void remove_entry(culling_manager::CullingSet* set, const kvl::RenderableObject3D* object, uint32_t mask);
    void remove_shadow_entry(culling_manager::CullingSet* set, const kvl::RenderableObject3D* object, uint32_t mask);
    void add_other(culling_manager::CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask);
    void remove_other(culling_manager::CullingSet* set, kvl::EventPublisher* publisher, uint32_t mask);

    ObjectInterface& object_interface() { return _object_interface; }
    culling_manager::CullingSet& default_set() { return _default_set; }
    const std::vector<culling_manager::Group*>& groups() const { return _groups; }
    const culling_manager::LightBoxState& main_light_state() const { return _main_lights; }
    const culling_manager::LightBoxState& render_light_state() const { return _render_lights; }
    // What queries read: the render copy under threaded rendering.
    const culling_manager::LightBoxState& current_light_state() const { return *_current_lights; }
    culling_manager::BoxPruner& complete_pruner() { return _complete_pruner; }
    culling_manager::IncrementalBoxPruner& incremental_pruner() { return _incremental_pruner; }

private:
    // The lists one query form fills for the light assignment.
    struct QueryScratch {
        std::vector<kvl::SphereBoundsEntry> lit;
        std::vector<kvl::SphereBoundsEntry> moved;
    };
    struct Walk;

    void run_query(QueryScratch& scratch, std::vector<kvl::Renderable*>& result, const kvl::Camera& camera,
                   uint32_t flags, bool keep_current_lod, const SweepVolume* sweep, Occluders occluders);
    void traverse(bool top_level, std::vector<culling_manager::CullableObject>& entries,
                  const std::vector<kvl::EventPublisher*>& others, const Walk& walk);
    void assign_dynamic_lights(std::vector<kvl::SphereBoundsEntry>& lit,
                               const culling_manager::LightBoxState& lights);
    void assign_static_lights(std::vector<kvl::SphereBoundsEntry>& moved,
                              const culling_manager::LightBoxState& lights);
    bool adds_entry(const kvl::RenderableObject3D* object, const culling_manager::Group* group) const;

    // A drawn step model of a level-of-detail object, counted when the walk
    // keeps a tally.
    static void count_drawn_step(std::vector<DrawnStep>* tally, const kvl::Renderable* step);

    std::vector<culling_manager::Group*> _groups;
    std::vector<DrawnStep> _drawn_lod_steps;
    ObjectInterface _object_interface;
    culling_manager::CullingSet _default_set;
    culling_manager::LightBoxState _main_lights;
    culling_manager::LightBoxState _render_lights;
    culling_manager::LightBoxState* _current_lights;
    culling_manager::BoxPruner _complete_pruner;
    culling_manager::IncrementalBoxPruner _incremental_pruner;
    QueryScratch _view_scratch;
    QueryScratch _swept_scratch;
    std::vector<culling_manager::Pair> _dynamic_pairs;
    std::vector<culling_manager::Pair> _static_pairs;
    // The light lists the dynamic pass of this assignment filled, sorted.
    std::vector<culling_manager::LightList*> _dynamically_lit;
};
