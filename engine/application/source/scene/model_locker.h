#pragma once
// The model locker: a scene's static models merged by lightmap into few
// models of at most 65535 vertices each, one atom per material. The source
// models are hidden while their lock exists; the merged models are filed in
// a culling group of the scene's culling manager, through whose query the
// scene draws them.
#include "scene/locker_geometry.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/scene/model.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kvl {
class RenderDevice;
class Texture;
} // namespace kvl
class CullingManager;
namespace culling_manager {
class Group;
}

namespace ps3_name_collision {

class ModelLocker {
public:
    class Lock {
    public:
        class MergedModel : public kvl::Model {
        public:
            // The lightmap texture of the batch, and its scale and offset.
            class LightmapSP : public kvl::StaticCustomSPSet<LightmapSP> {
            public:
                static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
                const kvl::Texture* texture(kvl::idstring name) override;
                const kvl::Vector3& vector(kvl::idstring name) override;
                kvl::Texture* lightmap = nullptr;
            };

            MergedModel(Lock& lock, kvl::idstring name, std::vector<kvl::Model*> sources);
            ~MergedModel() override;
            // Hides the sources and merges them; the sources must all have normals.
            void build(kvl::Texture* lightmap, uint32_t group_value);
            // The depth range, then the "depth_only" template or the plain draw.
            void render(kvl::RenderDevice& device) override;

            const std::vector<kvl::Model*>& sources() const { return _sources; }
            LockerGeometry& geometry() { return *_geometry; }
            const kvl::Topology& topology() const { return *_topology; }
            kvl::TopologyIP& index_producer() { return *_index_producer; }
            uint32_t group_value() const { return _group_value; }

        private:
            void compute_bounds();

            std::unique_ptr<LockerGeometry> _geometry;
            std::unique_ptr<kvl::TopologyIP> _index_producer;
            std::unique_ptr<kvl::Topology> _topology;
            LightmapSP _lightmap_sp;
            std::vector<kvl::Model*> _sources;
            Lock& _lock;
            uint32_t _group_value = 0;
        };

        Lock(CullingManager& culling_manager, bool depth_only, float min_depth, float max_depth);
        // The culling group goes first, then the merged models.
        ~Lock();
        // Shows or hides the culling group and prepares or releases the
        // merged models' device buffers.
        void set_enabled(bool enabled);
        // Shows every source model again.
        void release();
        // Files every merged model in a new visible culling group.
        void file_merged_models();

        bool enabled() const { return _enabled; }
        // Whether the culling group files the merged models.
        bool visible() const;
        const culling_manager::Group* group() const { return _group.get(); }
        bool depth_only() const { return _depth_only; }
        // Whether a sphere at view depth d with radius r lies in the range.
        bool in_depth_range(float depth, float radius) const;
        std::vector<std::unique_ptr<MergedModel>>& merged_models() { return _merged_models; }

    private:
        std::vector<std::unique_ptr<MergedModel>> _merged_models;
        bool _depth_only;
        float _min_depth;
        float _max_depth;
        bool _has_depth_range;
        bool _enabled = false;
        CullingManager& _culling_manager;
        std::unique_ptr<culling_manager::Group> _group;
    };

    // The scene's culling manager, which outlives every lock.
    explicit ModelLocker(CullingManager& culling_manager) : _culling_manager(culling_manager) {}
    ~ModelLocker();
    ModelLocker(const ModelLocker&) = delete;
    ModelLocker& operator=(const ModelLocker&) = delete;

    void lock(kvl::idstring name, const std::vector<kvl::Model*>& models, bool depth_only, float min_depth,
              float max_depth);
    void set_lock_enable(kvl::idstring name, bool enabled);
    void unlock(kvl::idstring name);
    void unlock_all();

    Lock* find(kvl::idstring name);

    static constexpr uint32_t MAX_BATCH_VERTICES = 65535;

private:
    CullingManager& _culling_manager;
    std::multimap<kvl::idstring, std::unique_ptr<Lock>> _locks;
};

} // namespace ps3_name_collision
