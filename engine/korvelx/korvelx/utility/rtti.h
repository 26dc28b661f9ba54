#pragma once
// The root of the engine's object model: a 32-bit type id per class and the question
// whether an object is of a class or derives from it.
#include <cstdint>

namespace kvl {

class RTTI {
public:
    virtual ~RTTI() = default;
    virtual uint32_t type_id() const { return 0; }
    // True when the object is of the class with this id or derives from it. A class
    // answers for its own id and asks its base for the rest.
    virtual bool is_a(uint32_t id) const { return id == type_id(); }
};

} // namespace kvl
