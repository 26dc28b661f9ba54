#pragma once
// The Ogg information table of the sound engine as the compiler's Ogg step.
namespace datacompiler {

// Installs the sound engine's table builder as the Ogg step.
void install_ogg_info_step();

} // namespace datacompiler
