#pragma once
// Small services of the start-up shell for its exit paths.

namespace shell {

// Where a media-center shell started the game ("-mce"), the game would hand
// the screen back to it on exit. Linux has no such shell: nothing happens,
// with or without "-mce".
void return_to_media_center();

// The start-up's last step: deletes the timer manager when one exists
// (without creating one) and leaves none behind.
void delete_timer_manager();

} // namespace shell
