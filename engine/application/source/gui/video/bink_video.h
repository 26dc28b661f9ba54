#pragma once
// kvl::BinkVideo: the decoder object every gui video owns and lends to its
// texture. There is no decoder behind it: it carries its type identity only,
// so no frame is ever written and a video shows its texture's zero bytes.
#include "korvelx/utility/rtti.h"

#include <cstdint>

namespace kvl {

class BinkVideo : public RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x7531F916;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
};

} // namespace kvl
