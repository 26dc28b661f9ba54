#pragma once
// A texture whose pixels come from a playing video. Its description is its
// own (format 10, 4 bytes per pixel); the pixel buffer is zero at first. Its
// producer hands the device the buffer.
#include "korvelx/materials/texture.h"

#include <cstdint>
#include <vector>

namespace kvl {

class BinkVideo;

class VideoTexture : public UpdatableTexture {
public:
    static constexpr uint32_t TYPE_ID = 0xF94E5821;

    // The device's view of the texture: one face, one level, its pixels.
    class Producer : public ImageProducer {
    public:
        explicit Producer(VideoTexture& texture) : _texture(texture) {}
        bool is_memory_image() const override { return true; }
        ImageFormat format() override { return _texture.description(); }
        // The palette argument is ignored.
        void produce(void* destination, void* palette, const ImageFormat& target) override;

    private:
        VideoTexture& _texture;
    };

    // An idle texture of the size; registers with the video manager.
    VideoTexture(uint32_t width, uint32_t height);
    // A 1 x 1 texture that shows the video at once.
    explicit VideoTexture(BinkVideo* video);
    ~VideoTexture() override;
    VideoTexture(const VideoTexture&) = delete;
    VideoTexture& operator=(const VideoTexture&) = delete;

    // Answers the texture id, not the updatable one's.
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Texture::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    // Nothing of a video texture is stored.
    void load(Archive&, ReferenceMap&) override {}
    void save(Archive&, CloneMapping&) override {}

    const ImageFormat& description() override { return _description; }
    // Null detaches; a texture without a size takes no video.
    void set_video(BinkVideo* video);
    BinkVideo* video() const { return _video; }
    std::vector<uint8_t>& pixels() { return _pixels; }

    // Copies the pixels into a destination of the given description: one
    // block when the heights and pitches match, else the rows both hold.
    void copy_pixels(void* destination, const ImageFormat& target) const;

private:
    void set_up(uint32_t width, uint32_t height);

    Producer _video_producer{*this};
    BinkVideo* _video = nullptr;
    std::vector<uint8_t> _pixels;
};

} // namespace kvl
