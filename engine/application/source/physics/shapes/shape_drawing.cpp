// Collision shapes drawn as wire lines for debugging: template shapes and
// live shapes, placed by the body's matrix, in centimetres.
#include "physics/bodies/body.h"
#include "physics/shapes/shape_builder.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cstring>

namespace {

kvl::Vector3 shape_drawing_point(const NxVec3& v) { return {v.x * 100.0f, v.y * 100.0f, v.z * 100.0f}; }

void shape_drawing_box(const kvl::Vector3& half, const kvl::Matrix4& w, uint32_t argb, kvl::LineObject3D& lines) {
    // Corner j takes the negative half size on x, y, z for bits 0, 1, 2.
    kvl::Vector3 corners[8];
    for (int j = 0; j < 8; ++j)
        corners[j] = w.transform_point({(j & 1) ? -half.x : half.x, (j & 2) ? -half.y : half.y,
                                        (j & 4) ? -half.z : half.z});
    for (int j = 1; j < 8; ++j)
        for (int v : {1, 2, 4})
            if (j & v)
                lines.add_line(corners[j], corners[j - v], argb);
}

void shape_drawing_capsule(float radius, float height, const kvl::Matrix4& w, uint32_t argb,
                           kvl::LineObject3D& lines) {
    const float h = height * 50.0f;
    const float r = radius * 100.0f;
    const kvl::Vector3 a = w.transform_point({0, h, 0});
    const kvl::Vector3 b = w.transform_point({0, -h, 0});
    const kvl::Vector3 n = (b - a).length() < 0.0001f ? kvl::Vector3() : (b - a) * (1.0f / (b - a).length());
    lines.add_half_sphere(a, r, n, argb, 20, 2);
    lines.add_half_sphere(b, r, n * -1.0f, argb, 20, 2);
    lines.add_cylinder(a, b, r, argb, 20, 4, 10);
}

void shape_drawing_unknown(int32_t type) {
    kvl::log_wrn << "[ShapeBuilder] Doesn't know how to draw collision shape for type " << type << std::endl;
}

template <class Mesh>
ShapeBuilder::MeshArrays shape_drawing_arrays(const Mesh& mesh) {
    ShapeBuilder::MeshArrays arrays;
    arrays.vertices = mesh.getBase(0, NX_ARRAY_VERTICES);
    arrays.vertex_count = mesh.getCount(0, NX_ARRAY_VERTICES);
    arrays.vertex_stride = mesh.getStride(0, NX_ARRAY_VERTICES);
    arrays.triangles = mesh.getBase(0, NX_ARRAY_TRIANGLES);
    arrays.triangle_count = mesh.getCount(0, NX_ARRAY_TRIANGLES);
    arrays.triangle_stride = mesh.getStride(0, NX_ARRAY_TRIANGLES);
    arrays.index_format = mesh.getFormat(0, NX_ARRAY_TRIANGLES);
    return arrays;
}

} // namespace

void ShapeBuilder::draw(const kvl::Matrix4& m, uint32_t argb, kvl::LineObject3D& lines) const {
    kvl::Matrix4 orthonormal = m;
    orthonormal.orthonormalize();
    for (const ShapeEntry& entry : _shapes)
        draw_shape_desc(*entry.desc, orthonormal, argb, lines);
}

void ShapeBuilder::draw_shape_desc(const NxShapeDesc& desc, const kvl::Matrix4& m, uint32_t argb,
                                   kvl::LineObject3D& lines) {
    const kvl::Matrix4 w = matrix4_from_nx_mat34(desc.localPose) * m;
    switch (desc.type) {
    case NX_SHAPE_SPHERE:
        lines.add_sphere(w.row(3), static_cast<const NxSphereShapeDesc&>(desc).radius * 100.0f, argb, 20, 2);
        break;
    case NX_SHAPE_BOX:
        shape_drawing_box(shape_drawing_point(static_cast<const NxBoxShapeDesc&>(desc).dimensions), w, argb, lines);
        break;
    case NX_SHAPE_CAPSULE: {
        const auto& capsule = static_cast<const NxCapsuleShapeDesc&>(desc);
        shape_drawing_capsule(capsule.radius, capsule.height, w, argb, lines);
        break;
    }
    case NX_SHAPE_CONVEX:
        draw_mesh(*static_cast<const NxConvexShapeDesc&>(desc).meshData, w, argb, lines);
        break;
    case NX_SHAPE_MESH:
        draw_mesh(*static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData, w, argb, lines);
        break;
    default:
        shape_drawing_unknown(desc.type);
        break;
    }
}

void ShapeBuilder::draw_actor_shape(NxShape& shape, const kvl::Matrix4* m, uint32_t argb, kvl::LineObject3D& lines) {
    const kvl::Matrix4 w =
        m ? matrix4_from_nx_mat34(shape.getLocalPose()) * *m : matrix4_from_nx_mat34(shape.getGlobalPose());
    if (NxSphereShape* sphere = shape.isSphere()) {
        lines.add_sphere(w.row(3), sphere->getRadius() * 100.0f, argb, 20, 2);
    } else if (NxBoxShape* box = shape.isBox()) {
        shape_drawing_box(shape_drawing_point(box->getDimensions()), w, argb, lines);
    } else if (NxCapsuleShape* capsule = shape.isCapsule()) {
        shape_drawing_capsule(capsule->getRadius(), capsule->getHeight(), w, argb, lines);
    } else if (NxWheelShape* wheel = shape.isWheel()) {
        // In the plane across the axle.
        lines.add_circle(w.row(3), wheel->getRadius() * 100.0f, 20, argb, w.row(0));
    } else if (NxConvexShape* convex = shape.isConvexMesh()) {
        draw_mesh(convex->getConvexMesh(), w, argb, lines);
    } else if (NxTriangleMeshShape* mesh = shape.isTriangleMesh()) {
        draw_mesh(mesh->getTriangleMesh(), w, argb, lines);
    } else {
        shape_drawing_unknown(shape.getType());
    }
}

void ShapeBuilder::draw_mesh(const NxConvexMesh& mesh, const kvl::Matrix4& w, uint32_t argb,
                             kvl::LineObject3D& lines) {
    draw_mesh(shape_drawing_arrays(mesh), w, argb, lines);
}

void ShapeBuilder::draw_mesh(const NxTriangleMesh& mesh, const kvl::Matrix4& w, uint32_t argb,
                             kvl::LineObject3D& lines) {
    draw_mesh(shape_drawing_arrays(mesh), w, argb, lines);
}

void ShapeBuilder::draw_mesh(const MeshArrays& mesh, const kvl::Matrix4& w, uint32_t argb,
                             kvl::LineObject3D& lines) {
    const char* const path = "engine/application/source/physics/builder";
    if (!mesh.vertices)
        kvl::throw_check_failure(path, __LINE__, "vertices", std::string());
    const auto* base = static_cast<const unsigned char*>(mesh.vertices);
    const auto vertex = [&](uint32_t index) {
        float xyz[3];
        std::memcpy(xyz, base + static_cast<size_t>(index) * mesh.vertex_stride, sizeof xyz);
        return w.transform_point({xyz[0] * 100.0f, xyz[1] * 100.0f, xyz[2] * 100.0f});
    };
    const auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        const kvl::Vector3 p = vertex(a), q = vertex(b), r = vertex(c);
        lines.add_line(p, q, argb);
        lines.add_line(q, r, argb);
        lines.add_line(r, p, argb);
    };
    if (!mesh.triangles) {
        for (uint32_t k = 0; k < mesh.vertex_count / 3; ++k)
            triangle(3 * k, 3 * k + 1, 3 * k + 2);
        return;
    }
    const int32_t index_format = mesh.index_format;
    const uint32_t triangle_stride = mesh.triangle_stride;
    if (!(index_format == NX_FORMAT_SHORT || index_format == NX_FORMAT_INT))
        kvl::throw_check_failure(path, __LINE__, "index_format == NX_FORMAT_SHORT || index_format == NX_FORMAT_INT",
                                 std::string());
    if (!(index_format != NX_FORMAT_SHORT || triangle_stride == 2 * 3))
        kvl::throw_check_failure(path, __LINE__, "index_format != NX_FORMAT_SHORT || triangle_stride == 2*3",
                                 std::string());
    if (!(index_format != NX_FORMAT_INT || triangle_stride == 4 * 3))
        kvl::throw_check_failure(path, __LINE__, "index_format != NX_FORMAT_INT || triangle_stride == 4*3",
                                 std::string());
    const auto* indices = static_cast<const unsigned char*>(mesh.triangles);
    for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
        uint32_t i[3];
        if (index_format == NX_FORMAT_SHORT) {
            uint16_t s[3];
            std::memcpy(s, indices + static_cast<size_t>(t) * triangle_stride, sizeof s);
            i[0] = s[0], i[1] = s[1], i[2] = s[2];
        } else {
            std::memcpy(i, indices + static_cast<size_t>(t) * triangle_stride, sizeof i);
        }
        triangle(i[0], i[1], i[2]);
    }
}

// Every shape of a live actor with the body's matrix made orthonormal.
void draw_actor_shapes(NxActor& actor, const kvl::Matrix4& m, uint32_t argb, kvl::LineObject3D& lines) {
    kvl::Matrix4 orthonormal = m;
    orthonormal.orthonormalize();
    NxShape* const* shapes = actor.getShapes();
    for (NxU32 i = 0; i < actor.getNbShapes(); ++i)
        ShapeBuilder::draw_actor_shape(*shapes[i], &orthonormal, argb, lines);
}
