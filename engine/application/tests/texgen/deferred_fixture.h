#pragma once
// What the deferred-shading tests share: a light geometry file holding the
// models "omni" and "spot", each a cube about its origin whose faces wind
// counter-clockwise seen from outside, with one material.
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/scene/model.h"

#include "../../../korvelx/tests/support/object_file.h"

#include <cstring>
#include <string>
#include <vector>

namespace texgen_test {

// Corner i has x from bit 0, y from bit 1, z from bit 2 (0 low, 1 high).
inline std::vector<uint16_t> cube_indices() {
    // Each face's corners counter-clockwise seen from outside.
    static const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<uint16_t> indices;
    for (const auto& face : faces)
        for (int corner : {0, 1, 2, 0, 2, 3})
            indices.push_back(face[corner]);
    return indices;
}

inline std::string light_geometry_bytes(float half = 100.0f) {
    kvl::Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 8};
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis)
            corners.push_back((i >> axis & 1) ? half : -half);
    std::memcpy(geometry.vertex_memory(), corners.data(), corners.size() * sizeof(float));
    kvl::Topology topology{kvl::TRIANGLE_LIST, cube_indices(), std::vector<uint8_t>(8, 0)};
    kvl::TopologyIP indices;
    indices.set_topology(&topology);
    kvl::PassThroughGP vertices;
    vertices.set_geometry(&geometry);
    vertices.set_topology(&topology);
    kvl::Material material;
    material.set_name("light_volume");
    kvl::MaterialGroup group;
    group.materials() = {&material};
    kvl::Model omni, spot;
    omni.set_name("omni");
    spot.set_name("spot");
    kvl::RenderAtom atom;
    atom.primitive_kind = kvl::TRIANGLE_LIST;
    atom.geometry = {&vertices};
    atom.indices = &indices;
    atom.primitive_count = 12;
    atom.vertex_count = 8;
    for (kvl::Model* model : {&omni, &spot}) {
        model->set_atoms({atom}, {&material});
        model->set_material_source(&group, {0});
        model->set_shared_sources(kvl::TRIANGLE_LIST, &vertices, &indices);
        model->set_bounding_volume({{-half, -half, -half}, {half, half, half}, half * 1.7320508f, 6});
    }
    return kvl::test::write_object_file({{&geometry, 1}, {&topology, 2}, {&indices, 3}, {&vertices, 4},
                                         {&material, 5}, {&group, 6}, {&omni, 7}, {&spot, 8}});
}

} // namespace texgen_test
