#pragma once
// A texture whose pixels come from a playing video. Its description is its
// own (format 10, 4 bytes per pixel); the pixel buffer is zero at first.
#include "korvelx/texture.h"
#include "korvelx/versioned_object.h"

#include <cstdint>
#include <vector>

namespace kvl {

class BinkVideo;

struct VideoImageDescription {
    uint32_t format = 32;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t reserved = 0;
};

class UpdatableTexture : public Texture, public VersionedObject {
public:
    static constexpr uint32_t TYPE_ID = 0x35426FD3;
    UpdatableTexture() { increment_version(); }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    bool multi_buffered() const { return _multi_buffered; }

protected:
    bool _multi_buffered = true;
};

class VideoTexture : public UpdatableTexture {
public:
    static constexpr uint32_t TYPE_ID = 0xF94E5821;

    // An idle texture of the size; registers with the video manager.
    VideoTexture(uint32_t width, uint32_t height);
    ~VideoTexture() override;
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;

    // Answers the texture id, not the updatable one's.
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    const VideoImageDescription& description() const { return _description; }
    // Null detaches; a texture without a size takes no video.
    void set_video(BinkVideo* video);
    BinkVideo* video() const { return _video; }
    std::vector<uint8_t>& pixels() { return _pixels; }

    // Copies the pixels into a destination of the given description: one
    // block when the sizes and pitches match, else the rows both hold.
    void copy_pixels(void* destination, const VideoImageDescription& target) const;

private:
    VideoImageDescription _description;
    BinkVideo* _video = nullptr;
    std::vector<uint8_t> _pixels;
};

} // namespace kvl
