#pragma once
// How the sound layer reaches an OpenAL device: the system's device, or OpenAL
// Soft's loopback device, which mixes into the caller's buffer. Every device
// and probe of the sound layer opens through the backend in force, chosen in
// one place (set_al_backend); the system device is the default.
#include <AL/alc.h>

#include <memory>
#include <string>
#include <vector>

namespace openal {

class AlBackend {
public:
    virtual ~AlBackend() = default;
    // Null when the device cannot be opened; a null name is the default device.
    virtual ALCdevice* open_device(const char* name) = 0;
    // The attribute list for a context on a device of this backend (null: none).
    virtual const ALCint* context_attributes() const = 0;
    // alcIsExtensionPresent, less the extensions the backend denies.
    bool extension_present(ALCdevice* device, const char* name) const;
    void deny_extension(const std::string& name) { _denied.push_back(name); }

private:
    std::vector<std::string> _denied;
};

// The system's devices through alcOpenDevice.
std::unique_ptr<AlBackend> make_system_backend();
// Loopback devices: stereo, 32-bit float, 48 kHz, no HRTF and no limiter, so
// what is rendered is what the sources hold.
std::unique_ptr<AlBackend> make_loopback_backend();

// The backend in force; the system backend until one is set.
AlBackend& al_backend();
// Takes the backend; null restores the system backend.
void set_al_backend(std::unique_ptr<AlBackend> backend);

} // namespace openal
