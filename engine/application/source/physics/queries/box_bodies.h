#pragma once
// The bodies whose shapes meet a world box, with what a reader of their
// geometry needs: each actor's pose, its body's flags and kind, and its shapes'
// kinds, local poses, box half extents and triangle-mesh arrays. Read on the
// fetched state; the views point into the scene's meshes and stay valid
// while those shapes live.
#include "platform/physics/nx_meshes.h"
#include "platform/physics/nx_shapes.h"

#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <vector>

class PhysicsScene;

// A triangle mesh's arrays as stored. Without triangle data the vertices
// form triangles three by three.
struct BoxQueryMesh {
    const void* vertex_base = nullptr;
    uint32_t vertex_stride = 0;
    uint32_t vertex_count = 0;
    const void* triangle_base = nullptr;
    uint32_t triangle_stride = 0;
    uint32_t triangle_count = 0;
    // NX_FORMAT_SHORT or NX_FORMAT_INT for indices.
    int32_t index_format = NX_FORMAT_NODATA;
};

struct BoxQueryShape {
    NxShapeType type = NX_SHAPE_PLANE;
    // Engine convention: rows, translation in centimetres.
    kvl::Matrix4 local_pose = kvl::Matrix4::identity();
    // Metres, boxes only.
    kvl::Vector3 half_extents;
    // Triangle meshes only.
    BoxQueryMesh mesh;
};

// The body motion kinds: dynamic bodies move, keyframed and fixed ones stay
// where they were read.
enum BoxQueryKind : int32_t { BOX_QUERY_DYNAMIC = 1, BOX_QUERY_KINEMATIC = 2, BOX_QUERY_STATIC = 3 };

// One actor: its body's template flags (body_flags) and motion kind, or for
// an actor without a body no flags and the kind its actor shows.
struct BoxQueryBody {
    uint32_t flags = 0;
    int32_t kind = BOX_QUERY_STATIC;
    // Engine convention, centimetres.
    kvl::Matrix4 pose = kvl::Matrix4::identity();
    std::vector<BoxQueryShape> shapes;
};

// The mesh's arrays as the mesh reports them.
BoxQueryMesh box_query_mesh(const NxTriangleMesh& mesh);

// Every actor with a shape that overlaps the box (centimetres), in the
// scene's order, each once with all its shapes.
void intersect_box(const PhysicsScene& scene, const kvl::Vector3& box_min, const kvl::Vector3& box_max,
                   std::vector<BoxQueryBody>& bodies);
