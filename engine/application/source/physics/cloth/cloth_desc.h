#pragma once
// ClothDesc: one piece of cloth of a scene-model type: the physics cloth's
// parameters, its cooked mesh (from a model's first atom or a generated
// patch), named vertex groups and the attachments made whenever a cloth of
// the description starts simulating. Shared by every cloth made from it.
#include "platform/physics/nx_cloth.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl {
class Model;
class Node;
class PersistentObject;
} // namespace kvl

namespace ps3_name_collision {
class Cloth;
}

class PhysicsScene;
class SceneModel;

struct ClothVertexGroup {
    kvl::idstring name;
    // 0xAARRGGBB, compared with the mesh's per-vertex tag.
    uint32_t color = 0;
    std::vector<uint32_t> vertices;
};

struct ClothAttachment {
    int32_t vertex = -1;
    // Index into the groups, -1 for none.
    int32_t group = -1;
    // Empty: a fixed world position.
    kvl::idstring body;
    bool two_way = false;
    bool tearable = false;
    // The vertex becomes the cloth's render anchor.
    bool transform = false;
};

class ClothDesc {
public:
    using ObjectMap = std::unordered_map<kvl::idstring, kvl::PersistentObject*>;
    // Sixteen-bit indices reach this many vertices.
    static constexpr size_t MAX_VERTICES = 65536;

    // The defaults; hardware as the physics singleton reports it.
    ClothDesc();
    // Releases the cooked mesh after a running step has finished.
    ~ClothDesc();
    ClothDesc(const ClothDesc&) = delete;
    ClothDesc& operator=(const ClothDesc&) = delete;

    // Reads a "cloth" element against the model file's objects and cooks the
    // mesh. A "mesh" that names no model throws "Could not find cloth mesh "
    // and the name; file names the description file in ERR lines.
    void parse(const kvl::Node& node, const ObjectMap& objects, const std::string& file = {});

    // Positions of the model's first atom + offset (cm), in metres; its
    // indices; vertex groups from the tag channel. A mesh that cannot be
    // used leaves `mesh` null with an ERR line naming it; a model whose data
    // the device cannot give throws.
    void make_mesh_cloth(kvl::Model& model, const kvl::Vector3& offset);
    // A flat patch in the x-z plane at the origin's y, cells of spacing cm.
    void make_patch_cloth(float width, float height, float spacing, const kvl::Vector3& origin);

    // The first group of that name, or a shared empty list.
    const std::vector<uint32_t>& group_vertices(kvl::idstring name) const;

    // A cloth in the place of the scene model's `_object`, or null with an
    // ERR line when that object is missing or has other than one material.
    ps3_name_collision::Cloth* create_cloth(PhysicsScene* scene, SceneModel& scene_model);
    // The simulation region around the source: its largest extent times
    // `_scale_bounds` each way (switched off from 100 on); the half edge.
    float place_valid_bounds(const kvl::Model& source);

    NxClothDesc& nx() { return _nx; }
    const NxClothDesc& nx() const { return _nx; }
    NxClothMesh* mesh() const { return _nx.clothMesh; }
    const std::vector<kvl::Vector3>& vertices() const { return _vertices; }
    const std::vector<uint16_t>& indices() const { return _indices; }
    const std::vector<ClothVertexGroup>& vertex_groups() const { return _vertex_groups; }
    const std::vector<ClothAttachment>& attachments() const { return _attachments; }

    float _wind_coefficient = 1.0f;
    float _scale_bounds = 2.0f;
    kvl::idstring _name;
    kvl::idstring _object;
    bool _in_master_scene = false;
    bool _only_explicit_collisions = false;
    bool _cannot_freeze = false;

private:
    void cook(const std::string& owner);
    void refuse_mesh(const std::string& why);

    NxClothDesc _nx;
    std::string _name_text;
    std::string _file;
    std::vector<kvl::Vector3> _vertices;
    std::vector<uint16_t> _indices;
    std::vector<ClothVertexGroup> _vertex_groups;
    std::vector<ClothAttachment> _attachments;
};
