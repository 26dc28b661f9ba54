#pragma once

namespace shell {

// Whether the default OpenAL device opens; it is closed again at once.
bool sound_device_available();

} // namespace shell
