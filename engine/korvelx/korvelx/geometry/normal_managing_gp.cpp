#include "korvelx/geometry/normal_managing_gp.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/vertex_normals.h"

namespace kvl {

void NormalManagingGP::add_computed_channels(ChannelList& channels) const {
    const ChannelDecl normal{CT_FLOAT3, CK_NORMAL};
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].key == CK_BONE_WEIGHTS) {
            channels.insert(channels.begin() + static_cast<ptrdiff_t>(i) + 1, normal);
            return;
        }
    }
    for (size_t i = channels.size(); i-- > 0;) {
        if (channels[i].key == CK_POSITION) {
            channels.insert(channels.begin() + static_cast<ptrdiff_t>(i) + 1, normal);
            return;
        }
    }
    channels.insert(channels.begin(), normal);
}

void NormalManagingGP::work(const vertexstream& destination, const vertexstream& source, uint32_t first) {
    TriangleSource triangles;
    if (_topology) {
        triangles.indices = _topology->indices().data();
        triangles.index_count = static_cast<uint32_t>(_topology->indices().size());
        triangles.groups = _topology->vertex_groups().data();
        triangles.group_count = static_cast<uint32_t>(_topology->vertex_groups().size());
    }
    // Triangles name vertices from 0, whatever the first vertex produced.
    const vertexstream whole(*_geometry);
    compute_vertex_normals(destination.find_channel(CK_NORMAL), whole.find_channel(CK_POSITION), triangles, first);
    duplicate_uvs(destination, source);
    copy_channels(destination, source, excluded_keys({CK_NORMAL}), false);
}

} // namespace kvl
