#include "korvelx/media/sound_instance.h"

namespace kvl {

// The script-reference bases drop the cached userdata and the weak handle.
SoundInstance::~SoundInstance() = default;

} // namespace kvl
