#pragma once
// A korvel file of plain models for the scene-model benchmarks.
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// One material and its group, then per model "m_<i>" a geometry of
// 24 positions, its triangles, both producers and the model.
inline std::string korvel_file_of_models(int count) {
    std::vector<std::unique_ptr<kvl::PersistentObject>> objects;
    const auto keep = [&](auto made) {
        auto* object = made.get();
        objects.push_back(std::move(made));
        return object;
    };
    auto* material = keep(std::make_unique<kvl::Material>());
    material->set_name(kvl::idstring("plain"));
    auto* group = keep(std::make_unique<kvl::MaterialGroup>());
    group->materials() = {material};
    for (int i = 0; i < count; ++i) {
        auto* geometry = keep(std::make_unique<kvl::Geometry>(kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 24));
        std::vector<uint16_t> indices;
        for (uint16_t v = 0; v + 2 < 24; v += 3)
            indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2)});
        auto* topology = keep(std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, indices, std::vector<uint8_t>{}));
        auto* index_producer = keep(std::make_unique<kvl::TopologyIP>());
        index_producer->set_topology(topology);
        auto* producer = keep(std::make_unique<kvl::PassThroughGP>());
        producer->set_geometry(geometry);
        auto* model = keep(std::make_unique<kvl::Model>());
        model->set_name(kvl::idstring(("m_" + std::to_string(i)).c_str()));
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {producer};
        atom.indices = index_producer;
        atom.primitive_count = static_cast<uint32_t>(indices.size() / 3);
        atom.vertex_count = 24;
        model->set_atoms({atom}, {material});
        model->set_material_source(group, {0});
        model->set_shared_sources(kvl::TRIANGLE_LIST, producer, index_producer);
    }
    kvl::CloneMapping ids;
    for (size_t i = 0; i < objects.size(); ++i)
        ids.add_reference_id(objects[i].get(), static_cast<uint32_t>(i + 1));
    kvl::Archive out("bench.korvel", new kvl::MemoryDataStore, 0, 0, true);
    kvl::write_u32(out, static_cast<uint32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        kvl::Archive record("record", new kvl::MemoryDataStore, 0, 0, true);
        objects[i]->save(record, ids);
        const auto* store = static_cast<const kvl::MemoryDataStore*>(record.store().get());
        kvl::write_u32(out, objects[i]->type_id());
        kvl::write_u32(out, static_cast<uint32_t>(i + 1));
        kvl::write_u32(out, static_cast<uint32_t>(store->size()));
        out.checked_write(store->data(), static_cast<uint32_t>(store->size()));
    }
    const auto* store = static_cast<const kvl::MemoryDataStore*>(out.store().get());
    return std::string(reinterpret_cast<const char*>(store->data()), store->size());
}

} // namespace bench
