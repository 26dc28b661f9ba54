#include "openal/audio/stream.h"

#include "openal/device/device.h"

#include "korvelx/utility/log.h"

namespace openal {

void Stream::fail(const std::string& message) {
    if (!_failed) kvl::log_err << message << std::endl;
    _failed = true;
}

float audio_seconds(int32_t format, int32_t frequency, int64_t bytes) {
    double frame_bytes = 0.0;
    if (format == 0x1100)
        frame_bytes = 1.0;
    else if (format == 0x1101 || format == 0x1102)
        frame_bytes = 2.0;
    else if (format == 0x1103)
        frame_bytes = 4.0;
    else if (format != 0 && format == mono_ima4_format())
        frame_bytes = 0.5;
    else if (format != 0 && format == stereo_ima4_format())
        frame_bytes = 1.0;
    if (frame_bytes == 0.0 || frequency <= 0) return 0.0f;
    return static_cast<float>(double(bytes) / (double(frequency) * frame_bytes));
}

} // namespace openal
