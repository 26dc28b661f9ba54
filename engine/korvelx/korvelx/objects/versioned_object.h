#pragma once
// A version number that its owner raises whenever the data it stands for
// changes, so that users can skip data they have seen.
#include <cstdint>

namespace kvl {

class VersionedObject {
public:
    uint32_t version() const { return _version; }
    void increment_version() { ++_version; }

protected:
    uint32_t _version = 0;
};

} // namespace kvl
