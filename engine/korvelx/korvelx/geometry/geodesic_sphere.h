#pragma once
// Geodesic wire spheres: the octahedron's triangles split into four per
// level, then turned into a list of distinct edges.
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvl::geodesic {

using Triangle = std::array<uint32_t, 3>;
using Edge = std::pair<Vector3, Vector3>;

struct Mesh {
    std::vector<Vector3> vertices;
    std::vector<Triangle> triangles;
};

// The six unit vectors ±x, ±y, ±z and the eight faces between them.
Mesh octahedron();

// One level: each triangle (a, b, c) becomes the triangle of its edge
// midpoints (pushed out to unit length) plus the three corner triangles.
// Midpoints are not shared between neighbours.
void subdivide(Mesh& mesh);

// The octahedron after the given number of levels; more than 5 fails a check.
Mesh sphere(uint32_t levels);

// Two ends match when every coordinate differs by at most 0.1.
bool same_point(const Vector3& a, const Vector3& b);

// Appends the edge unless one with the same ends (in either order) is listed.
void append_unique_edge(std::vector<Edge>& edges, const Vector3& from, const Vector3& to);

// The distinct edges of the mesh's triangles.
std::vector<Edge> edges_of(const Mesh& mesh);

// Every edge of every triangle, (a, b), (b, c), (c, a) in triangle order: an
// edge shared by two triangles is listed twice.
std::vector<Edge> face_edges(const Mesh& mesh);

// face_edges of sphere(levels), built once per level and kept for the
// process (safe from any thread); more than 5 levels fails a check.
const std::vector<Edge>& unit_face_edges(uint32_t levels);

} // namespace kvl::geodesic
