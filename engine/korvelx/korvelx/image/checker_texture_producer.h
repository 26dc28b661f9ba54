#pragma once
// CheckerTextureProducer: the yellow and blue 2x2 checker that stands in for
// an image file that could not be found.
#include "korvelx/image/image_parser.h"

namespace kvl {

class CheckerTextureProducer : public ImageParser {
public:
    static constexpr uint32_t TYPE_ID = 0x3ECA1DDA;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || ImageParser::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    ImageFormat format() override;
    void produce(void* destination, void* palette, const ImageFormat& target) override;
};

} // namespace kvl
