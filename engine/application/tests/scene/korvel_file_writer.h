#pragma once
// Test-side writer of korvel files: models of a given vertex and atom count
// (positions only, 12 bytes a vertex, at the origin unless given; texture
// coordinates of zero when asked for) with named materials, plain nodes, lights,
// an author tag and lone index producers, written with the engine's records.
#include "object_file.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/skin_bones.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/objects/author_tag.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl_test {

struct KorvelModel {
    std::string name;
    uint32_t vertices = 3;
    uint32_t atoms = 1;
    std::string material = "plain";
    // Index of an earlier model whose producers this one draws with; -1 for its own.
    int share_with = -1;
    // Name of an earlier node or model; empty for none.
    std::string parent;
    // One material per atom instead of material for all, when not empty.
    std::vector<std::string> atom_materials;
    // The vertices' positions when not all at the origin (their count is
    // the vertex count), and whether a uv0 channel follows them.
    std::vector<kvl::Vector3> positions;
    bool with_uv0 = false;
    // When given (one per vertex), a normal channel follows the positions.
    std::vector<kvl::Vector3> normals;
    // CT_FLOAT2 to CT_FLOAT4: the model is skinned to one bone, its parent
    // (or the first node), with a "bone_weights" channel of that type (all
    // weight on the bone); CT_NONE: not skinned.
    uint32_t bone_weights = kvl::CT_NONE;
};

struct KorvelIndexProducer {
    uint32_t primitive_kind = 3;
    uint32_t index_count = 0;
};

struct KorvelLight {
    std::string name;
    uint32_t kind = kvl::Light::OMNI;
};

struct KorvelFile {
    std::vector<std::string> nodes;
    std::vector<KorvelLight> lights;
    std::vector<KorvelModel> models;
    std::vector<KorvelIndexProducer> index_producers;
    std::string author_tag;
    std::string author_text;
};

inline KorvelModel korvel_model(const std::string& name, uint32_t vertices = 3, uint32_t atoms = 1,
                                const std::string& material = "plain", int share_with = -1,
                                const std::string& parent = "") {
    KorvelModel model;
    model.name = name;
    model.vertices = vertices;
    model.atoms = atoms;
    model.material = material;
    model.share_with = share_with;
    model.parent = parent;
    return model;
}

inline KorvelFile korvel_file(const std::vector<std::string>& nodes, const std::vector<KorvelModel>& models) {
    KorvelFile file;
    file.nodes = nodes;
    file.models = models;
    return file;
}

inline std::string write_korvel_file(const KorvelFile& description) {
    kvl::test::StreamObjects objects;
    if (!description.author_tag.empty()) {
        auto* tag = objects.enter(std::make_unique<kvl::AuthorTag>());
        tag->first_text = description.author_tag;
        tag->second_text = description.author_text;
    }
    for (const KorvelIndexProducer& lone : description.index_producers) {
        std::vector<uint16_t> indices(lone.index_count, 0);
        auto* topology =
            objects.enter(std::make_unique<kvl::Topology>(lone.primitive_kind, indices, std::vector<uint8_t>{}));
        objects.enter(std::make_unique<kvl::TopologyIP>())->set_topology(topology);
    }
    std::map<std::string, kvl::Object3D*> by_name;
    for (const std::string& name : description.nodes) {
        auto* node = objects.enter(std::make_unique<kvl::Object3D>());
        node->set_name(kvl::idstring(name.c_str()));
        by_name[name] = node;
    }
    for (const KorvelLight& each : description.lights) {
        auto* light = objects.enter(std::make_unique<kvl::Light>());
        light->set_name(kvl::idstring(each.name.c_str()));
        light->set_kind(each.kind);
    }
    std::map<std::string, uint32_t> material_index;
    std::vector<kvl::Material*> materials;
    for (const KorvelModel& m : description.models) {
        std::vector<std::string> names = m.atom_materials;
        names.push_back(m.material);
        for (const std::string& name : names)
            if (!material_index.count(name)) {
                material_index[name] = static_cast<uint32_t>(materials.size());
                auto* material = objects.enter(std::make_unique<kvl::Material>());
                material->set_name(kvl::idstring(name.c_str()));
                materials.push_back(material);
            }
    }
    auto* group = objects.enter(std::make_unique<kvl::MaterialGroup>());
    group->materials() = materials;
    struct Producers {
        kvl::PassThroughGP* geometry;
        kvl::TopologyIP* indices;
        uint32_t index_count;
    };
    std::vector<Producers> producers;
    for (const KorvelModel& m : description.models) {
        Producers own{};
        if (m.share_with >= 0) {
            own = producers.at(static_cast<size_t>(m.share_with));
        } else {
            kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}};
            if (!m.normals.empty())
                channels.push_back({kvl::CT_FLOAT3, kvl::CK_NORMAL});
            if (m.bone_weights != kvl::CT_NONE)
                channels.push_back({m.bone_weights, kvl::CK_BONE_WEIGHTS});
            if (m.with_uv0)
                channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV0});
            auto* geometry = objects.enter(std::make_unique<kvl::Geometry>(channels, m.vertices));
            if (!m.positions.empty()) {
                const kvl::vertexstream views(*geometry);
                const kvl::vertexstream::channel_base position = views.find_channel(kvl::CK_POSITION);
                for (uint32_t i = 0; i < m.vertices && i < m.positions.size(); ++i)
                    *reinterpret_cast<kvl::Vector3*>(position.element(i)) = m.positions[i];
            }
            if (!m.normals.empty()) {
                const kvl::vertexstream views(*geometry);
                const kvl::vertexstream::channel_base normal = views.find_channel(kvl::CK_NORMAL);
                for (uint32_t i = 0; i < m.vertices && i < m.normals.size(); ++i)
                    *reinterpret_cast<kvl::Vector3*>(normal.element(i)) = m.normals[i];
            }
            if (m.bone_weights != kvl::CT_NONE) {
                const kvl::vertexstream views(*geometry);
                const kvl::vertexstream::channel_base weights = views.find_channel(kvl::CK_BONE_WEIGHTS);
                for (uint32_t i = 0; i < m.vertices; ++i)
                    *reinterpret_cast<float*>(weights.element(i)) = 1.0f;
            }
            std::vector<uint16_t> indices;
            for (uint32_t i = 0; i + 2 < m.vertices; i += 3)
                indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
            auto* topology =
                objects.enter(std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, indices, std::vector<uint8_t>{}));
            own.indices = objects.enter(std::make_unique<kvl::TopologyIP>());
            own.indices->set_topology(topology);
            own.geometry = objects.enter(std::make_unique<kvl::PassThroughGP>());
            own.geometry->set_geometry(geometry);
            own.index_count = static_cast<uint32_t>(indices.size());
        }
        producers.push_back(own);
        // The bones go before the model that draws with them.
        kvl::SkinBones* skin = nullptr;
        if (m.bone_weights != kvl::CT_NONE) {
            skin = objects.enter(std::make_unique<kvl::SkinBones>());
            kvl::Object3D* bone = by_name.at(m.parent.empty() ? description.nodes.at(0) : m.parent);
            skin->root = bone;
            skin->bones = {bone};
            skin->bind_matrices = {kvl::Matrix4::identity()};
            skin->bone_sets = {{0}};
        }
        auto* model = objects.enter(std::make_unique<kvl::Model>());
        model->set_name(kvl::idstring(m.name.c_str()));
        if (!m.parent.empty())
            model->link(by_name.at(m.parent));
        by_name[m.name] = model;
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {own.geometry};
        atom.indices = own.indices;
        atom.primitive_count = own.index_count / 3;
        atom.vertex_count = m.vertices;
        const uint32_t material = material_index.at(m.material);
        std::vector<uint32_t> atom_indices(m.atoms, material);
        for (size_t k = 0; k < m.atom_materials.size() && k < atom_indices.size(); ++k)
            atom_indices[k] = material_index.at(m.atom_materials[k]);
        std::vector<kvl::Material*> atom_materials;
        for (uint32_t index : atom_indices)
            atom_materials.push_back(materials[index]);
        model->set_atoms(std::vector<kvl::RenderAtom>(m.atoms, atom), atom_materials);
        model->set_material_source(group, atom_indices);
        model->set_shared_sources(kvl::TRIANGLE_LIST, own.geometry, own.indices);
        if (skin)
            model->set_bones(skin);
        model->set_bounding_volume({{-1, -1, -1}, {1, 1, 1}, 1.7320508f,
                                    kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID});
    }
    return objects.bytes();
}

} // namespace kvl_test
