#include "korvelx/geometry/geodesic_sphere.h"

#include "korvelx/utility/error.h"

#include <array>
#include <mutex>

namespace kvl::geodesic {

Mesh octahedron() {
    Mesh mesh;
    mesh.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Every pairing of an x, a y and a z vertex.
    for (uint32_t x : {0u, 1u})
        for (uint32_t y : {2u, 3u})
            for (uint32_t z : {4u, 5u})
                mesh.triangles.push_back({x, y, z});
    return mesh;
}

void subdivide(Mesh& mesh) {
    const size_t count = mesh.triangles.size();
    for (size_t t = 0; t < count; ++t) {
        const Triangle corners = mesh.triangles[t];
        const Vector3 a = mesh.vertices[corners[0]];
        const Vector3 b = mesh.vertices[corners[1]];
        const Vector3 c = mesh.vertices[corners[2]];
        const uint32_t ab = static_cast<uint32_t>(mesh.vertices.size());
        const uint32_t bc = ab + 1;
        const uint32_t ca = ab + 2;
        mesh.vertices.push_back(normalized_or_zero(a + b));
        mesh.vertices.push_back(normalized_or_zero(b + c));
        mesh.vertices.push_back(normalized_or_zero(c + a));
        mesh.triangles[t] = {ab, bc, ca};
        mesh.triangles.push_back({corners[0], ab, ca});
        mesh.triangles.push_back({corners[1], bc, ab});
        mesh.triangles.push_back({corners[2], ca, bc});
    }
}

Mesh sphere(uint32_t levels) {
    KVL_CHECK_MSG(levels <= 5, "Not more than 5 subdivisions.");
    Mesh mesh = octahedron();
    for (uint32_t level = 0; level < levels; ++level)
        subdivide(mesh);
    return mesh;
}

bool same_point(const Vector3& a, const Vector3& b) {
    const auto near = [](float d) { return !(d > 0.1f) && !(d < -0.1f); };
    return near(a.x - b.x) && near(a.y - b.y) && near(a.z - b.z);
}

void append_unique_edge(std::vector<Edge>& edges, const Vector3& from, const Vector3& to) {
    for (const Edge& edge : edges) {
        if ((same_point(edge.first, from) && same_point(edge.second, to)) ||
            (same_point(edge.first, to) && same_point(edge.second, from)))
            return;
    }
    edges.emplace_back(from, to);
}

std::vector<Edge> edges_of(const Mesh& mesh) {
    std::vector<Edge> edges;
    for (const Triangle& t : mesh.triangles) {
        for (int i = 0; i < 3; ++i)
            append_unique_edge(edges, mesh.vertices[t[i]], mesh.vertices[t[(i + 1) % 3]]);
    }
    return edges;
}

std::vector<Edge> face_edges(const Mesh& mesh) {
    std::vector<Edge> edges;
    edges.reserve(mesh.triangles.size() * 3);
    for (const Triangle& t : mesh.triangles)
        for (int i = 0; i < 3; ++i)
            edges.emplace_back(mesh.vertices[t[i]], mesh.vertices[t[(i + 1) % 3]]);
    return edges;
}

const std::vector<Edge>& unit_face_edges(uint32_t levels) {
    KVL_CHECK_MSG(levels <= 5, "Not more than 5 subdivisions.");
    static std::array<std::once_flag, 6> built;
    static std::array<std::vector<Edge>, 6> lists;
    std::call_once(built[levels], [levels] { lists[levels] = face_edges(sphere(levels)); });
    return lists[levels];
}

} // namespace kvl::geodesic
