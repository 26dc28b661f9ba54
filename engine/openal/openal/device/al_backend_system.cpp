#include "openal/device/al_backend.h"

namespace openal {

namespace {
class SystemAlBackend : public AlBackend {
public:
    ALCdevice* open_device(const char* name) override { return alcOpenDevice(name); }
    const ALCint* context_attributes() const override { return nullptr; }
};
} // namespace

std::unique_ptr<AlBackend> make_system_backend() { return std::make_unique<SystemAlBackend>(); }

} // namespace openal
