#pragma once
// Small model files for body tests: each mesh a model of positions only,
// with its triangles indexed or in vertex order, written by the test-side
// object-file writer and read back into one object database (the owner of
// its producers).
#include "../../../korvelx/tests/support/object_file.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/korvel.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/maths/gquat.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace body_test {

struct BodyMesh {
    std::string name;
    std::vector<kvl::Vector3> positions;
    // Empty: the vertices in order are the triangles.
    std::vector<uint16_t> indices;
    kvl::Vector3 position;
    kvl::GQuat rotation;
    // Another mesh's name: this model draws that one's producers.
    std::string shares;
    // The key of the geometry's one three-float channel.
    uint32_t channel = kvl::CK_POSITION;
};

// The eight corners of a box from lo to hi and its twelve triangles.
inline BodyMesh box_mesh(const std::string& name, const kvl::Vector3& lo, const kvl::Vector3& hi) {
    BodyMesh mesh;
    mesh.name = name;
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

inline const BodyMesh* find_body_mesh(const std::vector<BodyMesh>& meshes, const std::string& name) {
    for (const BodyMesh& mesh : meshes)
        if (mesh.name == name)
            return &mesh;
    throw std::runtime_error("no mesh " + name);
}

// The bytes of an object file holding one model per mesh.
inline std::string body_models_bytes(const std::vector<BodyMesh>& meshes) {
    kvl::test::StreamObjects objects;
    auto* material = objects.enter(std::make_unique<kvl::Material>());
    material->set_name(kvl::idstring("stone"));
    auto* group = objects.enter(std::make_unique<kvl::MaterialGroup>());
    group->materials() = {material};
    std::vector<kvl::RenderAtom> atoms;
    for (const BodyMesh& mesh : meshes) {
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        const auto count = static_cast<uint32_t>(mesh.positions.size());
        if (mesh.shares.empty()) {
            auto* geometry = objects.enter(
                std::make_unique<kvl::Geometry>(kvl::ChannelList{{kvl::CT_FLOAT3, mesh.channel}}, count));
            const kvl::vertexstream stream(*geometry);
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(stream.find_channel(mesh.channel).element(i), &mesh.positions[i], 12);
            auto* producer = objects.enter(std::make_unique<kvl::PassThroughGP>());
            producer->set_geometry(geometry);
            atom.geometry = {producer};
            if (!mesh.indices.empty()) {
                auto* topology = objects.enter(std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, mesh.indices,
                                                                       std::vector<uint8_t>{}));
                auto* indices = objects.enter(std::make_unique<kvl::TopologyIP>());
                indices->set_topology(topology);
                atom.indices = indices;
            }
            atom.primitive_count =
                static_cast<uint32_t>((mesh.indices.empty() ? count : mesh.indices.size()) / 3);
            atom.vertex_count = count;
        } else {
            for (size_t m = 0; m < meshes.size(); ++m)
                if (meshes[m].name == mesh.shares)
                    atom = atoms[m];
        }
        atoms.push_back(atom);
        auto* model = objects.enter(std::make_unique<kvl::Model>());
        model->set_name(kvl::idstring(mesh.name.c_str()));
        model->set_local_rotation(mesh.rotation);
        model->set_local_position(mesh.position);
        model->set_atoms({atom}, {material});
        model->set_material_source(group, {0});
        model->set_shared_sources(kvl::TRIANGLE_LIST, atom.geometry.front(), atom.indices);
        const BodyMesh& source = mesh.shares.empty() ? mesh : *find_body_mesh(meshes, mesh.shares);
        model->set_bounding_volume(kvl::test::bounds_of_points(source.positions));
    }
    return objects.bytes();
}

// The models of one object file in one database.
class BodyModels {
public:
    explicit BodyModels(const std::vector<BodyMesh>& meshes) {
        // The engine's types, unless an engine made them known already.
        if (!kvl::ObjectFactory::instance()) {
            factory = std::make_unique<kvl::ObjectFactory>();
            kvl::register_engine_types(*factory);
        }
        kvl::Archive file = kvl::test::archive_of(body_models_bytes(meshes), "body_models.korvel");
        database.load_content(file);
    }

    kvl::Model& model(const std::string& name) const {
        for (kvl::PersistentObject* object : database.objects)
            if (object->is_a(kvl::Model::TYPE_ID) && object->name() == kvl::idstring(name.c_str()))
                return static_cast<kvl::Model&>(*object);
        throw std::runtime_error("no model " + name);
    }

    std::unique_ptr<kvl::ObjectFactory> factory;
    kvl::ObjectDatabase database;
};

} // namespace body_test
