#pragma once
// Clonable: the marker between the engine's type root and everything that
// object files store; it shares the root's type id.
#include "korvelx/utility/rtti.h"

namespace kvl {

class Clonable : public RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x63BE3013;

    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }
};

} // namespace kvl
