#pragma once
// PassThroughGP: the stored vertices as they are, interleaved, with the UV
// duplication targets filled.
#include "korvelx/geometry/uv_duplication_base.h"

namespace kvl {

class PassThroughGP : public UVDuplicationBase {
public:
    static constexpr uint32_t TYPE_ID = 0xE3A3B1CA;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || UVDuplicationBase::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

protected:
    void add_computed_channels(ChannelList&) const override {}
    void work(const vertexstream& destination, const vertexstream& source, uint32_t first) override;
};

} // namespace kvl
