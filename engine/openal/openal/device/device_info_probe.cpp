// The device information's view of the installed OpenAL: the device list and
// one probe per device.
#include "openal/device/device_info.h"

#include "openal/device/al_backend.h"
#include "openal/source/source.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>
#include <memory>
#include <vector>

namespace openal {

namespace {

// The probe makes no more sources than the engine ever asks for.
constexpr int32_t probe_source_limit = 128;

int32_t device_kind(const char* name) {
    if (std::strcmp(name, "Generic Hardware") == 0) return DeviceDescription::GENERIC_HARDWARE;
    if (std::strcmp(name, "Generic Software") == 0) return DeviceDescription::GENERIC_SOFTWARE;
    return DeviceDescription::OTHER;
}

kvl::idstring alc_text(ALCdevice* device, ALCenum what) {
    const ALCchar* text = alcGetString(device, what);
    return kvl::idstring(text ? text : "");
}

} // namespace

void DeviceInfo::enumerate_devices() {
    _devices.clear();
    _default_device = alc_text(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    AlBackend& backend = al_backend();
    if (backend.extension_present(nullptr, "ALC_ENUMERATION_EXT")) {
        // Names separated by one zero byte, the list ended by two.
        const ALCchar* name = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
        for (; name && *name; name += std::strlen(name) + 1) {
            const DeviceDescription device = probe_device(kvl::idstring(name), device_kind(name));
            if (device.mono_ima4_format != 0 && device.stereo_ima4_format != 0 && device.usable)
                _devices.push_back(device);
        }
    } else {
        _devices.push_back(probe_device(kvl::idstring("Generic Hardware"), DeviceDescription::GENERIC_HARDWARE));
        _devices.push_back(probe_device(kvl::idstring("Generic Software"), DeviceDescription::GENERIC_SOFTWARE));
    }
}

DeviceDescription DeviceInfo::probe_device(kvl::idstring name, int32_t kind) {
    DeviceDescription description;
    description.name = name;
    description.kind = kind;
    description.usable = true;

    AlBackend& backend = al_backend();
    ALCdevice* device = backend.open_device(name.empty() ? nullptr : name.c_str());
    if (!device) return description;
    ALCint version = 0;
    alcGetIntegerv(device, ALC_MAJOR_VERSION, 1, &version);
    description.alc_major_version = version;
    alcGetIntegerv(device, ALC_MINOR_VERSION, 1, &version);
    description.alc_minor_version = version;

    ALCcontext* context = alcCreateContext(device, backend.context_attributes());
    if (!context) {
        alcCloseDevice(device);
        return description;
    }
    alcMakeContextCurrent(context);
    alGetError();
    alcGetError(device);
    description.mono_ima4_format = alGetEnumValue("AL_FORMAT_MONO_IMA4");
    description.stereo_ima4_format = alGetEnumValue("AL_FORMAT_STEREO_IMA4");
    description.effects = backend.extension_present(device, "ALC_EXT_EFX");
    alGetError();

    {
        std::vector<std::unique_ptr<Source>> sources;
        while (static_cast<int32_t>(sources.size()) < probe_source_limit) {
            auto source = std::make_unique<Source>();
            if (!source->valid()) break;
            sources.push_back(std::move(source));
        }
        description.max_voices = static_cast<int32_t>(sources.size());
    }

    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return description;
}

} // namespace openal
