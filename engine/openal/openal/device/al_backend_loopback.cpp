#include "openal/device/al_backend.h"

#include <AL/alext.h>

namespace openal {

namespace {
class LoopbackAlBackend : public AlBackend {
public:
    ALCdevice* open_device(const char* name) override {
        // An extension entry point: looked up rather than linked.
        const auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        return open ? open(name) : nullptr;
    }
    const ALCint* context_attributes() const override { return attributes; }

private:
    static constexpr ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                            ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                            ALC_FREQUENCY,            48000,
                                            ALC_HRTF_SOFT,            ALC_FALSE,
                                            ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                                            0};
};
} // namespace

std::unique_ptr<AlBackend> make_loopback_backend() { return std::make_unique<LoopbackAlBackend>(); }

} // namespace openal
