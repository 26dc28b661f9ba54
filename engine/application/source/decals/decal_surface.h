#pragma once
// The part of a unit that receives decals: meshes of its scene model, each
// with a decal material. The description's "decal_surfaces" element gives a
// DecalSurfaceData (meshes, one triangle finder each, shared by every unit
// of the description); each scene model made from it gets a DecalSurface
// with its own objects, switches and material overrides. Decal requests and
// ray tests for the material under a ray go through the surfaces.
#include "decals/decal_request.h"
#include "physics/trifinder/trifinder.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector3.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class DecalType;
class MaterialManager;
class SceneModel;

namespace kvl {
class Node;
class Object3D;
class PersistentObject;
} // namespace kvl

struct DecalSurfaceMesh {
    kvl::idstring object_name;
    kvl::idstring mesh_name;
    kvl::idstring material;
    std::unique_ptr<TriFinder> finder;
    bool enabled = true;
};

class DecalSurfaceData {
public:
    explicit DecalSurfaceData(const std::string& object_file) : _object_file(object_file) {}

    // A "decal_surfaces" element over the description's objects; the
    // material manager gives each render material's decal material.
    void load(const kvl::Node& node, const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
              const MaterialManager* materials);

    const std::vector<DecalSurfaceMesh>& meshes() const { return _meshes; }
    kvl::idstring default_material() const { return _default_material; }

private:
    std::vector<DecalSurfaceMesh> _meshes;
    std::string _object_file;
    kvl::idstring _default_material;
};

// What a ray test of the surfaces found.
struct DecalRayHit {
    float distance = 3.4028235e38f;
    kvl::idstring material;
    kvl::Vector3 position;
    kvl::Vector3 normal;
};

class DecalSurfaceBase : public kvl::ScriptReference<DecalSurfaceBase> {
public:
    static constexpr uint32_t TYPE_ID = 0x350BCE96;
    static constexpr const char* TYPE_NAME = "DecalSurfaceBase";
    static void register_script_methods(kvl::script::ClassBinding<DecalSurfaceBase>& binding);

    virtual void project(kvl::idstring name, const kvl::Vector3& position, const kvl::Vector3& direction,
                         const kvl::Vector3& up, const kvl::Vector3& normal, DecalRequest& request) = 0;
    virtual void raycast(const kvl::Vector3& from, const kvl::Vector3& to, DecalRayHit& best) = 0;
    virtual kvl::idstring default_material() = 0;
    virtual kvl::idstring first_material() = 0;
};

class DecalSurface : public kvl::ScriptReference<DecalSurface, DecalSurfaceBase> {
public:
    static constexpr uint32_t TYPE_ID = 0xC4F4B6F7;
    static constexpr const char* TYPE_NAME = "DecalSurface";
    static void register_script_methods(kvl::script::ClassBinding<DecalSurface>& binding);

    DecalSurface(const DecalSurfaceData& data, SceneModel& scene_model);
    // Takes the decals placed on its meshes away.
    ~DecalSurface() override;
    DecalSurface(const DecalSurface&) = delete;
    DecalSurface& operator=(const DecalSurface&) = delete;

    void project(kvl::idstring name, const kvl::Vector3& position, const kvl::Vector3& direction,
                 const kvl::Vector3& up, const kvl::Vector3& normal, DecalRequest& request) override;
    void raycast(const kvl::Vector3& from, const kvl::Vector3& to, DecalRayHit& best) override;
    kvl::idstring default_material() override { return _data->default_material(); }
    kvl::idstring first_material() override;
    void set_mesh_material(kvl::idstring mesh, kvl::idstring material);
    void set_mesh_enabled(kvl::idstring mesh, bool enabled);

    const std::vector<DecalType*>& decal_types() const { return _decal_types; }

private:
    struct MeshState {
        kvl::Object3D* object = nullptr;
        bool enabled = true;
        kvl::idstring material_override;
    };

    void check_sizes(int line) const;
    kvl::idstring material_of(size_t mesh) const;
    void remove_decals_on(const kvl::Object3D* object);

    const DecalSurfaceData* _data;
    SceneModel* _scene_model;
    std::vector<MeshState> _states;
    std::vector<DecalType*> _decal_types;
};
