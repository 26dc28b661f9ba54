#pragma once
// Where the input recorder reaches the controllers' frames. The recorder
// fills these in; until then they leave the frame as read.
class InputController;

namespace input_recorder_hooks {

// While a playback that includes the controller runs, its recorded buttons
// and axes replace the ones just read.
void apply_playback(InputController& controller);
// Before the controllers update: moves a running playback to the current time.
void advance_playback();
// After they update: writes one frame while recording.
void write_frame();

} // namespace input_recorder_hooks
