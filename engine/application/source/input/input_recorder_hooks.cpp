#include "input/input_recorder_hooks.h"

#include "input/input_recorder.h"

namespace input_recorder_hooks {

void apply_playback(InputController& controller) { InputRecorder::instance()->apply_playback(controller); }
bool plays_back(const InputController& controller) { return InputRecorder::instance()->plays_back(controller); }
void advance_playback() { InputRecorder::instance()->advance_playback(); }
void write_frame() { InputRecorder::instance()->write_next_frame(); }

} // namespace input_recorder_hooks
