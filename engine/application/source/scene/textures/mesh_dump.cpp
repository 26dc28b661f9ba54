#include "mesh_dump.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace {
namespace mesh_dump_detail {

struct DumpedMesh {
    std::string name;
    std::vector<kvl::Vector3> positions;
    // Three vertex indices per triangle, each inside positions.
    std::vector<uint32_t> corners;
};

// The mesh of the model's first atom: its kept positions placed by the
// transform and its triangles. False when the model keeps no positions.
bool mesh_of(kvl::Model& model, const kvl::Matrix4& transform, DumpedMesh& mesh) {
    if (model.atoms().empty() || model.atoms().front().geometry.empty())
        return false;
    const kvl::RenderAtom& atom = model.atoms().front();
    kvl::GeometryProducer* producer = atom.geometry.front();
    kvl::Geometry* geometry = producer ? producer->geometry() : nullptr;
    if (!geometry)
        return false;
    const kvl::vertexstream stream(*geometry);
    if (!stream.has_channel(kvl::CK_POSITION))
        return false;
    const kvl::vertexstream::channel_base positions = stream.find_channel(kvl::CK_POSITION);
    mesh.name = model.name().is_null() ? std::string() : model.name().c_str();
    mesh.positions.resize(geometry->vertex_count());
    for (uint32_t i = 0; i < geometry->vertex_count(); ++i) {
        float p[3];
        std::memcpy(p, positions.element(i), sizeof p);
        mesh.positions[i] = transform.transform_point({p[0], p[1], p[2]});
    }
    const uint32_t vertex_count = uint32_t(mesh.positions.size());
    if (atom.indices) {
        uint32_t primitive_type = 0, index_count = 0;
        atom.indices->describe(primitive_type, index_count);
        if (primitive_type != kvl::TRIANGLE_LIST)
            return true;
        std::vector<uint16_t> indices(index_count);
        if (index_count > 0)
            atom.indices->produce(indices.data(), 0, index_count);
        for (uint32_t t = 0; t + 2 < index_count; t += 3) {
            // A triangle naming a vertex the mesh lacks would give a broken file.
            if (indices[t] >= vertex_count || indices[t + 1] >= vertex_count || indices[t + 2] >= vertex_count)
                continue;
            mesh.corners.insert(mesh.corners.end(), {indices[t], indices[t + 1], indices[t + 2]});
        }
    } else if (atom.primitive_kind == kvl::TRIANGLE_LIST) {
        for (uint32_t v = 0; v + 2 < vertex_count; v += 3)
            mesh.corners.insert(mesh.corners.end(), {v, v + 1, v + 2});
    }
    return true;
}

std::vector<DumpedMesh> meshes_of(const std::vector<kvl::Model*>& models, const kvl::Matrix4& transform) {
    std::vector<DumpedMesh> meshes;
    for (kvl::Model* model : models) {
        DumpedMesh mesh;
        if (model && mesh_of(*model, transform, mesh))
            meshes.push_back(std::move(mesh));
    }
    return meshes;
}

// Shortest text that reads back as the same float.
std::string number_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

std::string point_text(const kvl::Vector3& p) {
    return number_text(p.x) + " " + number_text(p.y) + " " + number_text(p.z);
}

bool write_dump(const std::string& path, const std::string& text) {
    try {
        kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
        if (!files)
            throw std::runtime_error("no file system");
        kvl::write_whole_file(*files, path, text);
        return true;
    } catch (const std::exception&) {
        kvl::log_err << "Unable to open " << path << " for writing" << std::endl;
        return false;
    }
}

} // namespace mesh_dump_detail
} // namespace

bool write_vrml_meshes(const std::vector<kvl::Model*>& models, const kvl::Matrix4& transform,
                       const std::string& path) {
    using namespace mesh_dump_detail;
    std::string text = "#VRML V2.0 utf8\n\n";
    for (const DumpedMesh& mesh : meshes_of(models, transform)) {
        text += "# " + mesh.name + "\nShape {\n  geometry IndexedFaceSet {\n    coord Coordinate {\n      point [\n";
        for (const kvl::Vector3& p : mesh.positions)
            text += "        " + point_text(p) + ",\n";
        text += "      ]\n    }\n    coordIndex [\n";
        for (size_t c = 0; c < mesh.corners.size(); c += 3)
            text += "      " + std::to_string(mesh.corners[c]) + ", " + std::to_string(mesh.corners[c + 1]) + ", " +
                    std::to_string(mesh.corners[c + 2]) + ", -1,\n";
        text += "    ]\n  }\n}\n";
    }
    return write_dump(path, text);
}

bool write_obj_meshes(const std::vector<kvl::Model*>& models, const kvl::Matrix4& transform,
                      const std::string& path) {
    using namespace mesh_dump_detail;
    std::string text;
    // OBJ numbers vertices from 1 across the whole file.
    size_t first = 1;
    for (const DumpedMesh& mesh : meshes_of(models, transform)) {
        text += "o " + (mesh.name.empty() ? std::string("model") : mesh.name) + "\n";
        for (const kvl::Vector3& p : mesh.positions)
            text += "v " + point_text(p) + "\n";
        for (size_t c = 0; c < mesh.corners.size(); c += 3)
            text += "f " + std::to_string(first + mesh.corners[c]) + " " + std::to_string(first + mesh.corners[c + 1]) +
                    " " + std::to_string(first + mesh.corners[c + 2]) + "\n";
        first += mesh.positions.size();
    }
    return write_dump(path, text);
}
