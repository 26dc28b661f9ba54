// A texture's pixels into a raw image: what development and the lightmap
// manager's save read their results through.
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/image/image_producer.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/utility/log.h"

#include <cstring>

bool RadiosityGenerator::render_target_to_image(RawImage& image, kvl::Texture* texture) {
    if (!texture)
        return false;
    const kvl::ImageFormat& format = image.format;
    const size_t row = size_t(format.width) * kvl::bytes_per_pixel(format.pixel_format);
    if (texture->is_a(kvl::SimpleRenderTarget::TYPE_ID)) {
        const kvl::ImageFormat described = texture->description();
        if (described.pixel_format != format.pixel_format || described.width != format.width ||
            described.height != format.height) {
            kvl::log_err << "[RadiosityGenerator]Failed converting render target to image. CreateTexture() failed."
                         << std::endl;
            return false;
        }
        std::vector<uint8_t> pixels(row * format.height);
        bool read = false;
        on_device([&](kvl::RenderDevice& device) { read = device.read_texture(pixels.data(), texture); });
        if (!read) {
            kvl::log_err << "[RadiostiyGenerator]Failed converting render target to image. GetRenderTargetData() failed."
                         << std::endl;
            return false;
        }
        // Row by row: the image's rows may be padded where the device's are not.
        const size_t pitch = format.pitch ? format.pitch : row;
        for (uint32_t y = 0; y < format.height && y * pitch + row <= image.pixels.size(); ++y)
            std::memcpy(image.pixels.data() + y * pitch, pixels.data() + y * row, row);
        return true;
    }
    auto* updatable = dynamic_cast<kvl::UpdatableTexture*>(texture);
    kvl::ImageProducer* producer = updatable ? updatable->producer() : nullptr;
    if (!producer)
        return false;
    const kvl::ImageFormat produced = producer->format();
    if (produced.pixel_format != format.pixel_format || produced.width != format.width ||
        produced.height != format.height || image.pixels.size() < row * format.height)
        return false;
    producer->produce(image.pixels.data(), nullptr, format);
    return true;
}
