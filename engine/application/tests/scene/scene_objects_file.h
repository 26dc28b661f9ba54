#pragma once
// Test-side writer of scene object files from a short description: named
// materials in one group, and meshes (a ground plane, a cube or a sphere of
// triangles with positions, normals and texture coordinates), each a model
// placed in the world with one atom of one material. The sample's own object
// file is written from such a description and checked against it.
#include "object_file.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/scene/model.h"
#include "korvelx/geometry/normal_managing_gp.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl_test {

// SHEET: a square of side 2 x size in the x-z plane, facing -y, from x = 0
// to 2 x size and z = -size to size, in sheet_cells by sheet_cells cells
// (vertex (j, i) at j + i * (sheet_cells + 1), j along x): a cloth's source.
// POST: a square post of half-width size / 40 from z = -size to size.
// BLOCK: the cube in its eight corners alone, each with the normal along
// its diagonal: a third of the cube's vertices, shaded smoothly.
enum class SceneShape { PLANE, CUBE, SPHERE, SHEET, POST, BLOCK };
inline constexpr int sheet_cells = 6;

struct SceneMaterial {
    std::string name;
};

struct SceneMesh {
    std::string name;
    SceneShape shape = SceneShape::CUBE;
    // Half the plane's or cube's side; the sphere's radius.
    float size = 1.0f;
    kvl::Vector3 position;
    // Index into the description's materials.
    uint32_t material = 0;
    // Stored without normals: a NormalManagingGP computes them from the
    // triangles when the device asks for vertices.
    bool computed_normals = false;
    // When given, u and v per vertex in place of the shape's own.
    std::vector<float> uvs{};
    // When given, a second set (u and v per vertex): a lightmap's unwrap.
    std::vector<float> lightmap_uvs{};
    // A node of the description's (or an earlier mesh) the mesh hangs from,
    // its position then relative to it; empty for none.
    std::string parent{};
};

// A plain node, a bone of a skeleton: no drawing of its own.
struct SceneNode {
    std::string name;
    kvl::Vector3 position;
    // An earlier node; empty for a root.
    std::string parent{};
};

struct SceneObjects {
    std::vector<SceneMaterial> materials;
    std::vector<SceneMesh> meshes;
    // Written before the materials, parents first.
    std::vector<SceneNode> nodes{};
};

// Triangles of one shape around the origin.
struct SceneMeshData {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;   // x, y, z per vertex
    std::vector<float> uvs;       // u, v per vertex
    std::vector<uint16_t> indices;

    uint32_t vertex_count() const { return static_cast<uint32_t>(positions.size() / 3); }
    void add(const kvl::Vector3& p, const kvl::Vector3& n, float u, float v) {
        positions.insert(positions.end(), {p.x, p.y, p.z});
        normals.insert(normals.end(), {n.x, n.y, n.z});
        uvs.insert(uvs.end(), {u, v});
    }
};

namespace scene_objects_detail {

// A square face: centre c, its normal n and two half-side axes a and b with
// a x b along n, so the triangles wind counter-clockwise seen from outside.
inline void add_face(SceneMeshData& data, const kvl::Vector3& c, const kvl::Vector3& n, const kvl::Vector3& a,
                     const kvl::Vector3& b) {
    const auto first = static_cast<uint16_t>(data.vertex_count());
    data.add(c - a - b, n, 0.0f, 1.0f);
    data.add(c + a - b, n, 1.0f, 1.0f);
    data.add(c + a + b, n, 1.0f, 0.0f);
    data.add(c - a + b, n, 0.0f, 0.0f);
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        data.indices.push_back(static_cast<uint16_t>(first + i));
}

} // namespace scene_objects_detail

// The engine's world is z up: the plane lies in x-y, facing +z.
inline SceneMeshData scene_mesh_data(SceneShape shape, float size) {
    using kvl::Vector3;
    using scene_objects_detail::add_face;
    SceneMeshData data;
    switch (shape) {
    case SceneShape::SHEET: {
        const int n = sheet_cells;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                data.add({2.0f * size * float(j) / n, 0.0f, size * (2.0f * float(i) / n - 1.0f)}, {0, -1, 0},
                         float(j) / n, 1.0f - float(i) / n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const auto a = static_cast<uint16_t>(j + i * (n + 1));
                const auto c = static_cast<uint16_t>(a + n + 1);
                for (uint16_t k : {a, uint16_t(a + 1), uint16_t(c + 1), a, uint16_t(c + 1), c})
                    data.indices.push_back(k);
            }
        break;
    }
    case SceneShape::POST: {
        const float w = size / 40.0f;
        const Vector3 x{w, 0, 0}, y{0, w, 0}, z{0, 0, size};
        add_face(data, x, {1, 0, 0}, y, z);
        add_face(data, -x, {-1, 0, 0}, z, y);
        add_face(data, y, {0, 1, 0}, z, x);
        add_face(data, -y, {0, -1, 0}, x, z);
        add_face(data, z, {0, 0, 1}, x, y);
        add_face(data, -z, {0, 0, -1}, y, x);
        break;
    }
    case SceneShape::PLANE:
        add_face(data, {0, 0, 0}, {0, 0, 1}, {size, 0, 0}, {0, size, 0});
        break;
    case SceneShape::CUBE: {
        const Vector3 x{size, 0, 0}, y{0, size, 0}, z{0, 0, size};
        add_face(data, x, {1, 0, 0}, y, z);
        add_face(data, -x, {-1, 0, 0}, z, y);
        add_face(data, y, {0, 1, 0}, z, x);
        add_face(data, -y, {0, -1, 0}, x, z);
        add_face(data, z, {0, 0, 1}, x, y);
        add_face(data, -z, {0, 0, -1}, y, x);
        break;
    }
    case SceneShape::BLOCK: {
        // Corner k at (x, y, z) = bits 0, 1, 2 of k, each -size or +size.
        const float d = 1.0f / std::sqrt(3.0f);
        for (int k = 0; k < 8; ++k) {
            const Vector3 sign{k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f};
            data.add(sign * size, sign * d, k & 1 ? 1.0f : 0.0f, k & 2 ? 0.0f : 1.0f);
        }
        // Each face's corners counter-clockwise seen from outside.
        const uint16_t faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                      {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
        for (const auto& f : faces)
            for (int i : {0, 1, 2, 0, 2, 3})
                data.indices.push_back(f[i]);
        break;
    }
    case SceneShape::SPHERE: {
        constexpr int rings = 12, segments = 24;
        const float pi = 3.14159265f;
        for (int r = 0; r <= rings; ++r) {
            const float polar = pi * float(r) / rings;
            for (int s = 0; s <= segments; ++s) {
                const float azimuth = 2.0f * pi * float(s) / segments;
                const Vector3 n{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                                std::cos(polar)};
                data.add(n * size, n, float(s) / segments, float(r) / rings);
            }
        }
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                const auto a = static_cast<uint16_t>(r * (segments + 1) + s);
                const auto b = static_cast<uint16_t>(a + segments + 1);
                for (uint16_t i : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)})
                    data.indices.push_back(i);
            }
        break;
    }
    }
    return data;
}

// The object file of the description: the materials and their group, then
// per mesh its geometry, topology, producers and model.
inline std::string write_scene_objects(const SceneObjects& description) {
    kvl::test::StreamObjects objects;
    std::map<std::string, kvl::Object3D*> by_name;
    for (const SceneNode& n : description.nodes) {
        auto* node = objects.enter(std::make_unique<kvl::Object3D>());
        node->set_name(kvl::idstring(n.name.c_str()));
        node->set_local_position(n.position);
        if (!n.parent.empty())
            node->link(by_name.at(n.parent));
        by_name[n.name] = node;
    }
    std::vector<kvl::Material*> materials;
    for (const SceneMaterial& m : description.materials) {
        auto* material = objects.enter(std::make_unique<kvl::Material>());
        material->set_name(kvl::idstring(m.name.c_str()));
        materials.push_back(material);
    }
    auto* group = objects.enter(std::make_unique<kvl::MaterialGroup>());
    group->materials() = materials;
    for (const SceneMesh& mesh : description.meshes) {
        const SceneMeshData data = scene_mesh_data(mesh.shape, mesh.size);
        const uint32_t count = data.vertex_count();
        kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                                  {kvl::CT_FLOAT2, kvl::CK_UV0}};
        if (mesh.computed_normals) channels.erase(channels.begin() + 1);
        if (!mesh.lightmap_uvs.empty()) channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV1});
        auto* geometry = objects.enter(std::make_unique<kvl::Geometry>(channels, count));
        const kvl::vertexstream stream(*geometry);
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(stream.find_channel(kvl::CK_POSITION).element(i), &data.positions[3 * i], 12);
            if (!mesh.computed_normals)
                std::memcpy(stream.find_channel(kvl::CK_NORMAL).element(i), &data.normals[3 * i], 12);
            const std::vector<float>& uvs = mesh.uvs.empty() ? data.uvs : mesh.uvs;
            std::memcpy(stream.find_channel(kvl::CK_UV0).element(i), &uvs.at(2 * i), 8);
            if (!mesh.lightmap_uvs.empty())
                std::memcpy(stream.find_channel(kvl::CK_UV1).element(i), &mesh.lightmap_uvs.at(2 * i), 8);
        }
        auto* topology = objects.enter(std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, data.indices,
                                                               std::vector<uint8_t>{}));
        auto* indices = objects.enter(std::make_unique<kvl::TopologyIP>());
        indices->set_topology(topology);
        kvl::UVDuplicationBase* producer = nullptr;
        if (mesh.computed_normals)
            producer = objects.enter(std::make_unique<kvl::NormalManagingGP>());
        else
            producer = objects.enter(std::make_unique<kvl::PassThroughGP>());
        producer->set_geometry(geometry);
        if (mesh.computed_normals) producer->set_topology(topology);
        auto* model = objects.enter(std::make_unique<kvl::Model>());
        model->set_name(kvl::idstring(mesh.name.c_str()));
        model->set_local_position(mesh.position);
        if (!mesh.parent.empty())
            model->link(by_name.at(mesh.parent));
        by_name[mesh.name] = model;
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {producer};
        atom.indices = indices;
        atom.primitive_count = static_cast<uint32_t>(data.indices.size() / 3);
        atom.vertex_count = count;
        model->set_atoms({atom}, {materials.at(mesh.material)});
        model->set_material_source(group, {mesh.material});
        model->set_shared_sources(kvl::TRIANGLE_LIST, producer, indices);
        if (mesh.shape == SceneShape::SHEET || mesh.shape == SceneShape::POST) {
            // The box of the vertices; the sphere around the origin holds them.
            kvl::Vector3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
            float far = 0.0f;
            for (uint32_t i = 0; i < count; ++i) {
                const kvl::Vector3 p{data.positions[3 * i], data.positions[3 * i + 1], data.positions[3 * i + 2]};
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
                far = std::max(far, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
            }
            model->set_bounding_volume(
                {low, high, far, kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID});
            continue;
        }
        // Corner to corner through the origin; the radius holds every vertex.
        const float radius = mesh.shape == SceneShape::SPHERE ? mesh.size : mesh.size * std::sqrt(3.0f);
        model->set_bounding_volume({{-mesh.size, -mesh.size, mesh.shape == SceneShape::PLANE ? 0.0f : -mesh.size},
                                    {mesh.size, mesh.size, mesh.shape == SceneShape::PLANE ? 0.0f : mesh.size},
                                    radius,
                                    kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID});
    }
    return objects.bytes();
}

} // namespace kvl_test
