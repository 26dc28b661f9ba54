#pragma once
// NormalManagingGP: the stored vertices with smooth normals computed from
// the positions and the Topology's triangles and vertex groups. The normal
// goes after the first bone weights, else after the last position, else
// first.
#include "korvelx/geometry/uv_duplication_base.h"

namespace kvl {

class NormalManagingGP : public UVDuplicationBase {
public:
    static constexpr uint32_t TYPE_ID = 0x2C1F096F;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || UVDuplicationBase::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

protected:
    void add_computed_channels(ChannelList& channels) const override;
    void work(const vertexstream& destination, const vertexstream& source, uint32_t first) override;
};

} // namespace kvl
