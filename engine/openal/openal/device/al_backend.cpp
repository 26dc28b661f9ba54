#include "openal/device/al_backend.h"

#include <algorithm>

namespace openal {

namespace {
std::unique_ptr<AlBackend>& backend_in_force() {
    static std::unique_ptr<AlBackend> backend = make_system_backend();
    return backend;
}
} // namespace

bool AlBackend::extension_present(ALCdevice* device, const char* name) const {
    if (std::find(_denied.begin(), _denied.end(), name) != _denied.end()) return false;
    return alcIsExtensionPresent(device, name) == ALC_TRUE;
}

AlBackend& al_backend() { return *backend_in_force(); }

void set_al_backend(std::unique_ptr<AlBackend> backend) {
    backend_in_force() = backend ? std::move(backend) : make_system_backend();
}

} // namespace openal
