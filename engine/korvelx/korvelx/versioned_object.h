#pragma once
// VersionedObject: a revision number that the owner raises whenever its data
// change, so that a copy kept elsewhere knows when to refresh.
#include <cstdint>

namespace kvl {

class VersionedObject {
public:
    uint32_t revision() const { return _revision; }
    void raise_revision() { ++_revision; }

private:
    uint32_t _revision = 0;
};

} // namespace kvl
