#pragma once
// The sound configuration's units turned into what OpenAL takes.

namespace openal {

// 0 at or below -50 dB; above, the level is held to at most 140 dB.
float decibels_to_gain(float decibels);
float semitones_to_pitch(float semitones);
// -100 for 0, exactly 0 for 1, else 20 log10(gain).
float gain_to_decibels(float gain);
float pitch_to_semitones(float pitch);

} // namespace openal
