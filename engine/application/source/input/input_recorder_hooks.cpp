#include "input/input_recorder_hooks.h"

namespace input_recorder_hooks {

void apply_playback(InputController&) {}
void advance_playback() {}
void write_frame() {}

} // namespace input_recorder_hooks
