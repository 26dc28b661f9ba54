#include "korvelx/media/video_texture.h"

#include "korvelx/media/video_manager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kvl {

namespace {
// Format 10 has four bytes per pixel.
constexpr PixelFormat VIDEO_FORMAT = X8R8G8B8;
constexpr uint32_t VIDEO_BYTES_PER_PIXEL = 4;
} // namespace

VideoTexture::VideoTexture(uint32_t width, uint32_t height) { set_up(width, height); }

VideoTexture::VideoTexture(BinkVideo* video) {
    set_up(1, 1);
    set_video(video);
}

void VideoTexture::set_up(uint32_t width, uint32_t height) {
    _multi_buffered = false;
    _producer = &_video_producer;
    _description = {VIDEO_FORMAT, width, height, width * VIDEO_BYTES_PER_PIXEL, 0};
    _pixels.assign(static_cast<size_t>(VIDEO_BYTES_PER_PIXEL) * width * height, 0);
    increment_version();
    if (VideoManager* manager = VideoManager::instance())
        manager->register_texture(this);
}

void VideoTexture::Producer::produce(void* destination, void*, const ImageFormat& target) {
    _texture.copy_pixels(destination, target);
}

VideoTexture::~VideoTexture() {
    if (VideoManager* manager = VideoManager::instance())
        manager->unregister_texture(this);
}

void VideoTexture::set_video(BinkVideo* video) {
    if (video && (_description.width < 1 || _description.height < 1))
        throw std::runtime_error("[VideoTexture] Attempt to assign video of incompatible size to VideoTexture");
    _video = video;
    if (video)
        increment_version();
}

void VideoTexture::copy_pixels(void* destination, const ImageFormat& target) const {
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t source_pitch = _description.pitch;
    const uint32_t rows = std::min(target.height, _description.height);
    if (target.pitch == source_pitch && target.height == _description.height) {
        std::memcpy(out, _pixels.data(), static_cast<size_t>(source_pitch) * rows);
        return;
    }
    // Never read or write past either side's rows.
    const uint32_t row_bytes = std::min(target.pitch, source_pitch);
    for (uint32_t i = 0; i < rows; ++i)
        std::memcpy(out + static_cast<size_t>(i) * target.pitch, _pixels.data() + static_cast<size_t>(i) * source_pitch,
                    row_bytes);
}

} // namespace kvl
