#pragma once
// Where the input recorder (input_recorder.h) reaches the controllers'
// frames; each call creates the recorder when there is none yet.
class InputController;

namespace input_recorder_hooks {

// While a playback that includes the controller runs, its recorded buttons
// and axes replace the ones just read.
void apply_playback(InputController& controller);
// Whether a running playback includes the controller.
bool plays_back(const InputController& controller);
// Before the controllers update: moves a running playback to the current time.
void advance_playback();
// After they update: writes one frame while recording.
void write_frame();

} // namespace input_recorder_hooks
