#include "datacompiler/font_step.h"

#include "korvelx/text/font_angelcode.h"

namespace datacompiler {

Bytes compile_font(kvl::Archive& source, bool byte_swap) {
    const std::unique_ptr<kvl::inplace::Buffer> buffer = kvl::AngelCodeFont::compile(source, byte_swap);
    // The used size is in the target's byte order once prepared for saving.
    const uint32_t used = static_cast<uint32_t>(buffer->end() - buffer->start());
    return Bytes(buffer->start(), buffer->start() + used);
}

void install_font_step() {
    Steps steps = installed_steps();
    steps.font_converter = compile_font;
    install_steps(std::move(steps));
}

} // namespace datacompiler
