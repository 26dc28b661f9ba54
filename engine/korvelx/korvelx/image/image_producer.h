#pragma once
// ImageProducer: how a texture obtains pixels. The texture asks for the
// format, picks a pixel format and size, then asks for the pixels of one face
// and mip level at a time.
#include "korvelx/image/pixel_format.h"
#include "korvelx/utility/rtti.h"

namespace kvl {

class ImageProducer : public RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x3E134044;

    ~ImageProducer() override = default;
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    // Prepares the producer; parsers read the file header here.
    virtual void open() {}
    // Gives the source up.
    virtual void close() {}
    // True only for a producer over an image already in memory.
    virtual bool is_memory_image() const { return false; }
    virtual ImageFormat format() = 0;
    virtual uint32_t mip_level_count() { return 1; }
    virtual uint32_t face_count() { return 1; }
    virtual void select_face(uint32_t face) { (void)face; }
    // Writes the selected face's pixels in the target's pixel format and size.
    // palette receives 256 four-byte entries for palettised images, or is null.
    virtual void produce(void* destination, void* palette, const ImageFormat& target) = 0;
};

} // namespace kvl
