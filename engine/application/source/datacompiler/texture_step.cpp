#include "datacompiler/texture_step.h"

#include "korvelx/materials/texture_properties.h"

namespace datacompiler {

void install_texture_step() {
    Steps steps = installed_steps();
    steps.texture_custom_data = &kvl::TextureProperties::make;
    install_steps(std::move(steps));
}

} // namespace datacompiler
