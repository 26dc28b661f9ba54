#pragma once
// Cloth tests' meshes: models with positions and, when given, per-vertex
// tags (channel 5) and texture coordinates (channels 7 and 8), as the bytes
// of an object file written by the test-side writer.
#include "../../../../korvelx/tests/support/object_file.h"


#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/maths/vector2.h"


#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace cloth_test {

struct ClothMesh {
    std::string name;
    std::vector<kvl::Vector3> positions;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> tags;
    std::vector<kvl::Vector2> uv0;
    std::vector<kvl::Vector2> uv1;
    kvl::Vector3 position;
    // 0 materials gives none, 2 gives two atoms of one mesh.
    int materials = 1;
};

// A square of side `size` cm in the x-z plane split into cells x cells,
// vertex (j, i) at j + i * (cells + 1), with the patch's diagonal rule.
inline ClothMesh square_mesh(const std::string& name, int cells, float size) {
    ClothMesh mesh;
    mesh.name = name;
    const float step = size / static_cast<float>(cells);
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j)
            mesh.positions.push_back({j * step, 0.0f, i * step});
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const auto a = static_cast<uint16_t>(j + i * (cells + 1));
            const auto b = static_cast<uint16_t>(a + 1);
            const auto c = static_cast<uint16_t>(a + cells + 1);
            const auto d = static_cast<uint16_t>(c + 1);
            mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b});
        }
    return mesh;
}

inline std::string cloth_models_bytes(const std::vector<ClothMesh>& meshes) {
    kvl::test::StreamObjects objects;
    auto* cotton = objects.enter(std::make_unique<kvl::Material>());
    cotton->set_name(kvl::idstring("cotton"));
    auto* silk = objects.enter(std::make_unique<kvl::Material>());
    silk->set_name(kvl::idstring("silk"));
    auto* group = objects.enter(std::make_unique<kvl::MaterialGroup>());
    group->materials() = {cotton, silk};
    for (const ClothMesh& mesh : meshes) {
        auto* model = objects.enter(std::make_unique<kvl::Model>());
        model->set_name(kvl::idstring(mesh.name.c_str()));
        model->set_local_position(mesh.position);
        const auto count = static_cast<uint32_t>(mesh.positions.size());
        if (mesh.materials > 0) {
            kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}};
            if (!mesh.tags.empty())
                channels.push_back({kvl::CT_COLOR32, kvl::CK_COLOR0});
            if (!mesh.uv0.empty())
                channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV0});
            if (!mesh.uv1.empty())
                channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV1});
            auto* geometry = objects.enter(std::make_unique<kvl::Geometry>(channels, count));
            const kvl::vertexstream stream(*geometry);
            for (uint32_t i = 0; i < count; ++i) {
                std::memcpy(stream.find_channel(kvl::CK_POSITION).element(i), &mesh.positions[i], 12);
                if (!mesh.tags.empty())
                    std::memcpy(stream.find_channel(kvl::CK_COLOR0).element(i), &mesh.tags[i], 4);
                if (!mesh.uv0.empty())
                    std::memcpy(stream.find_channel(kvl::CK_UV0).element(i), &mesh.uv0[i], 8);
                if (!mesh.uv1.empty())
                    std::memcpy(stream.find_channel(kvl::CK_UV1).element(i), &mesh.uv1[i], 8);
            }
            auto* producer = objects.enter(std::make_unique<kvl::PassThroughGP>());
            producer->set_geometry(geometry);
            auto* topology =
                objects.enter(std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, mesh.indices, std::vector<uint8_t>{}));
            auto* indices = objects.enter(std::make_unique<kvl::TopologyIP>());
            indices->set_topology(topology);
            kvl::RenderAtom atom;
            atom.primitive_kind = kvl::TRIANGLE_LIST;
            atom.geometry = {producer};
            atom.indices = indices;
            atom.primitive_count = static_cast<uint32_t>(mesh.indices.size() / 3);
            atom.vertex_count = count;
            std::vector<kvl::RenderAtom> atoms(static_cast<size_t>(mesh.materials), atom);
            std::vector<kvl::Material*> materials{cotton, silk};
            materials.resize(static_cast<size_t>(mesh.materials), cotton);
            std::vector<uint32_t> material_indices{0, 1};
            material_indices.resize(static_cast<size_t>(mesh.materials), 0);
            model->set_atoms(atoms, materials);
            model->set_material_source(group, material_indices);
            model->set_shared_sources(kvl::TRIANGLE_LIST, producer, indices);
        }
        model->set_bounding_volume(kvl::test::bounds_of_points(mesh.positions));
    }
    return objects.bytes();
}

} // namespace cloth_test
