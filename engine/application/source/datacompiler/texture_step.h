#pragma once
// The texture step of the data compiler: "texture" entries keep their
// record of size, colour map and category in the compiled index.
#include "datacompiler/steps.h"

namespace datacompiler {

// Installs the texture record as the texture custom data, keeping the other steps.
void install_texture_step();

} // namespace datacompiler
