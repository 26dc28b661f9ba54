#include "datacompiler/ogg_info_step.h"

#include "datacompiler/steps.h"

#include "openal/audio/ogg_file_info.h"

namespace datacompiler {

void install_ogg_info_step() {
    Steps steps = installed_steps();
    steps.ogg_info_builder = [](bool byte_swap) { return openal::compile_ogg_info(byte_swap); };
    install_steps(std::move(steps));
}

} // namespace datacompiler
