#pragma once
// The device's wave banks and the bytes of audio they hold. No bank is read
// yet: the list stays empty.
#include <cstdint>

namespace openal {

class WaveBankList {
public:
    // Resident and streaming bytes of every wave of every bank.
    uint64_t memory_usage() const { return _resident_bytes + _streaming_bytes; }
    size_t size() const { return 0; }

private:
    uint64_t _resident_bytes = 0;
    uint64_t _streaming_bytes = 0;
};

} // namespace openal
