#pragma once
// Model groups: particles drawn as instanced copies of one model. Every
// model visualizer names a model file, an object in it and a material
// configuration; the visualizers naming the same three share one group,
// which holds one clone of the object with the configuration applied and
// one instance group that draws it once per particle. Model files stay open
// in a program-wide cache while a group uses them.
#include "korvelx/collections/idstring.h"
#include "korvelx/render/modelinstance_group.h"
#include "korvelx/utility/maths/matrix4.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MaterialManager;

namespace kvl {
class Model;
class ObjectDatabase;
class CloneManager;
class RenderDevice;
} // namespace kvl

namespace effects_tng {

class ModelGroups;

// The open model files by name; main thread only.
class ModelFileCache {
public:
    struct Record {
        Record();
        ~Record();
        std::unique_ptr<kvl::ObjectDatabase> objects;
        // The clones made of the file's objects, released with the file.
        std::unique_ptr<kvl::CloneManager> clones;
        int32_t uses = 0;
    };
    // The record with one more use, or null when the database has no model
    // of the name.
    static Record* open(kvl::idstring model);
    // One use less; the last closes the file. An unknown name is ignored.
    static void release(kvl::idstring model);
    // Test view: the uses of a name, 0 when it is not open.
    static int32_t uses(kvl::idstring model);
};

class ModelGroup {
public:
    ModelGroup(ModelGroups& owner, kvl::idstring model, kvl::idstring object, kvl::idstring material_config);
    ~ModelGroup();
    ModelGroup(const ModelGroup&) = delete;
    ModelGroup& operator=(const ModelGroup&) = delete;

    // n instances from the group's count on; the first one's index.
    int32_t reserve(int32_t n) { return _instance_count.fetch_add(n); }
    // After prepare: the matrix of instance i.
    kvl::Matrix4& instance(int32_t i) { return _instances[static_cast<size_t>(i)]; }

    bool matches(kvl::idstring model, kvl::idstring object, kvl::idstring material_config) const {
        return _model == model && _object == object && _material_config_name == material_config;
    }
    int32_t reference_count() const { return _references; }
    // Null when setting the group up failed: it draws nothing.
    kvl::ModelInstanceGroup* instance_group() const { return _instance_group.get(); }
    kvl::Model* model() const { return _clone; }
    const std::vector<kvl::Matrix4>& instances() const { return _instances; }

private:
    friend class ModelGroups;
    void set_up();

    ModelGroups& _owner;
    MaterialManager* _material_config = nullptr;
    ModelFileCache::Record* _file = nullptr;
    int64_t _clone_handle = -1;
    std::unique_ptr<kvl::ModelInstanceGroup> _instance_group;
    int32_t _references = 0;
    std::atomic<int32_t> _instance_count{0};
    std::vector<kvl::Matrix4> _instances;
    kvl::idstring _model;
    kvl::idstring _object;
    kvl::idstring _material_config_name;
    kvl::Model* _clone = nullptr;
};

class ModelGroups {
public:
    ModelGroups() = default;
    ~ModelGroups();
    ModelGroups(const ModelGroups&) = delete;
    ModelGroups& operator=(const ModelGroups&) = delete;

    // Main thread.
    ModelGroup& ref(kvl::idstring model, kvl::idstring object, kvl::idstring material_config);
    void unref(kvl::idstring model, kvl::idstring object, kvl::idstring material_config);

    // After the frame's reservations: each group's matrices sized to them.
    void prepare();
    // At the freeze: the instance groups copy their lists for drawing.
    void freeze();
    void render(kvl::RenderDevice& device);

    const std::vector<ModelGroup*>& groups() const { return _groups; }

private:
    std::vector<ModelGroup*> _groups;
};

} // namespace effects_tng
