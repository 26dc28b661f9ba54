#pragma once
// The shapes of one body: the physics shape descriptions its actor is made
// from (again at every re-enable), the meshes cooked for them, and the
// totals gathered while they were made. Engine sizes are centimetres; what
// the descriptions hold is metres.
#include "platform/physics/nx_actor.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Archive;
class Object3D;
} // namespace kvl

// The engine matrix as a physics pose: the rotation transposed, the
// translation in metres.
NxMat34 nx_mat34_from_matrix4(const kvl::Matrix4& matrix);

// A capsule's rotation: its y axis along the unit direction n (zero for no
// direction), x = n x v and z = v for a v across n.
NxMat33 shape_builder_capsule_rotation(const kvl::Vector3& n);

namespace kvl {
class LineObject3D;
}

class ShapeBuilder : public kvl::PersistentObject {
public:
    struct ShapeEntry {
        std::unique_ptr<NxShapeDesc> desc;
        // The description's name points at this text.
        kvl::idstring object_name;
        bool enabled = true;
    };
    // What a maker tells the totals: metres, square metres, cubic metres.
    struct Extent {
        float extent = 0.0f;
        float surface = 0.0f;
        float volume = 0.0f;
    };

    ShapeBuilder();
    // Queues the release of every mesh made for this builder.
    ~ShapeBuilder() override;
    ShapeBuilder(const ShapeBuilder&) = delete;
    ShapeBuilder& operator=(const ShapeBuilder&) = delete;

    void set_frame(const kvl::Matrix4& frame);

    // The script path ("add_body"): one "sphere", "box" or "capsule" from
    // the arguments from index on.
    void add_script_shape(lua_State* L, int index);

    // The makers: sizes from the object's bounds in the body frame (pose),
    // padding and skin width s in centimetres.
    std::unique_ptr<NxShapeDesc> make_point(kvl::Object3D& object, float padding, float s, Extent& extent);
    std::unique_ptr<NxShapeDesc> make_sphere(kvl::Object3D& object, float padding, float s, Extent& extent);
    std::unique_ptr<NxShapeDesc> make_box(kvl::Object3D& object, float padding, float s, Extent& extent);
    std::unique_ptr<NxShapeDesc> make_capsule(kvl::Object3D& object, float padding, float s, Extent& extent);
    // Null when no hull of at most 32 vertices and polygons came out.
    std::unique_ptr<NxShapeDesc> make_convex(kvl::Object3D& object, float padding, float s, Extent& extent);
    // From the cooked file when it is open, else cooked from the welded
    // geometry; a description without a mesh when neither gave one.
    std::unique_ptr<NxShapeDesc> make_mesh(kvl::Object3D& object, float padding, float s, Extent& extent,
                                           bool two_sided, kvl::Archive& cooked);

    // Shapes switched by name on an actor made from this builder: enabling
    // queues the entry's description as a new shape unless the actor has a
    // shape of that name; disabling queues the release of the actor's shape
    // of that name.
    void enable_shape(NxActor* actor, kvl::idstring name) const;
    void disable_shape(NxActor* actor, kvl::idstring name) const;
    // At once, on a new actor made from every entry: the shapes of the
    // entries that start disabled go, last first.
    void release_disabled_shapes(NxActor* actor) const;

    const std::vector<ShapeEntry>& shape_entries() const { return _shapes; }
    const std::vector<NxConvexMesh*>& convex_meshes() const { return _convex_meshes; }
    const std::vector<NxTriangleMesh*>& triangle_meshes() const { return _triangle_meshes; }
    const kvl::Matrix4& frame() const { return _frame; }
    const kvl::Matrix4& inverse_frame() const { return _inverse_frame; }
    const std::string& owner_name() const { return _owner_name; }
    void set_owner_name(const std::string& name) { _owner_name = name; }
    kvl::idstring body_name() const { return _body_name; }
    void set_body_name(kvl::idstring name) { _body_name = name; }
    float max_extent() const { return _max_extent; }
    float total_area() const { return _total_area; }
    float total_volume() const { return _total_volume; }
    const kvl::Vector3& bounds_max() const { return _bounds_max; }
    const kvl::Vector3& bounds_min() const { return _bounds_min; }
    float total_mass() const { return _total_mass; }

protected:
    // The object in the body frame, centimetres.
    kvl::Matrix4 body_pose(const kvl::Object3D& object) const;
    // Extent into the totals; the box (minimum above maximum when empty)
    // into the bounds.
    void add_totals(const Extent& extent, const kvl::Vector3& box_min, const kvl::Vector3& box_max);
    void append(std::unique_ptr<NxShapeDesc> desc, kvl::idstring object_name, bool enabled, float mass);

private:
    std::vector<ShapeEntry> _shapes;
    std::vector<NxConvexMesh*> _convex_meshes;
    std::vector<NxTriangleMesh*> _triangle_meshes;
    kvl::Matrix4 _frame = kvl::Matrix4::identity();
    kvl::Matrix4 _inverse_frame = kvl::Matrix4::identity();
    std::string _owner_name;
    kvl::idstring _body_name;
    float _max_extent = 0.0f;
    float _total_area = 0.0f;
    float _total_volume = 0.0f;
    kvl::Vector3 _bounds_max{-1.0f, -1.0f, -1.0f};
    kvl::Vector3 _bounds_min{1.0f, 1.0f, 1.0f};
    float _total_mass = 0.0f;

public:
    // Debug drawing in centimetres. M places the body; the builder's own
    // draw orthonormalises it first so that a scaled matrix draws physical
    // sizes.
    void draw(const kvl::Matrix4& m, uint32_t argb, kvl::LineObject3D& lines) const;
    static void draw_shape_desc(const NxShapeDesc& desc, const kvl::Matrix4& m, uint32_t argb,
                                kvl::LineObject3D& lines);
    // A live shape at its local pose times M, or at its global pose.
    static void draw_actor_shape(NxShape& shape, const kvl::Matrix4* m, uint32_t argb, kvl::LineObject3D& lines);
    // What a mesh's sub-mesh 0 gives to draw: vertices (metres) and
    // optional triangle indices.
    struct MeshArrays {
        const void* vertices = nullptr;
        uint32_t vertex_count = 0;
        uint32_t vertex_stride = 0;
        const void* triangles = nullptr;
        uint32_t triangle_count = 0;
        uint32_t triangle_stride = 0;
        int32_t index_format = 0;
    };
    static void draw_mesh(const MeshArrays& mesh, const kvl::Matrix4& w, uint32_t argb, kvl::LineObject3D& lines);
    static void draw_mesh(const NxConvexMesh& mesh, const kvl::Matrix4& w, uint32_t argb, kvl::LineObject3D& lines);
    static void draw_mesh(const NxTriangleMesh& mesh, const kvl::Matrix4& w, uint32_t argb,
                          kvl::LineObject3D& lines);
};

// Every shape of a live actor, with the body's matrix M made orthonormal.
void draw_actor_shapes(NxActor& actor, const kvl::Matrix4& m, uint32_t argb, kvl::LineObject3D& lines);

