#pragma once
// Raw images in memory (screenshots and the like), the set that owns them,
// the rectangle copy between two images and the growth of covered texels.
#include "korvelx/image/image_producer.h"
#include "korvelx/image/pixel_format.h"

#include <cstdint>
#include <memory>
#include <vector>

// A raw image: its description and bytes-per-pixel x width x height bytes of
// pixels, rows top-down without padding.
struct RawImage {
    kvl::ImageFormat format;
    std::vector<uint8_t> pixels;
};

// Owns its images; they go with it.
class ImageManager {
public:
    // Hands one image of a set (not owned) to the device as a texture's pixels,
    // as they are: asked for another format or size it fails, it converts nothing.
    class ImageProducer : public kvl::ImageProducer {
    public:
        explicit ImageProducer(RawImage& image) : _image(&image) {}
        bool is_memory_image() const override { return true; }
        kvl::ImageFormat format() override { return _image->format; }
        void produce(void* destination, void* palette, const kvl::ImageFormat& target) override;

    private:
        RawImage* _image;
    };

    // A new image of the description (pitch set to the row's bytes, the
    // reserved word 0), kept in the set.
    RawImage& create_raw_image(const kvl::ImageFormat& description);
    // Removes the image from the set and frees it.
    void remove_owned_entry(RawImage* image);
    void delete_all_entries() { _images.clear(); }
    size_t size() const { return _images.size(); }

private:
    std::vector<std::unique_ptr<RawImage>> _images;
};

struct ImageRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

// Copies the source rectangle into the destination rectangle of an image of
// the same pixel format; the two rectangles must be of one size. The caller
// keeps both inside their images.
void blit(RawImage& destination, const ImageRect& destination_rect, const RawImage& source,
          const ImageRect& source_rect);

// Grows the covered (non-zero) texels of a 32-bit image into the zero texels
// around them, one texel in the four axis directions per pass: a zero texel
// takes the mean of its covered neighbours. Baked textures get it so that
// filtering at chart borders does not pull in black. The scratch image comes
// from the set and leaves it when the passes end.
void dialte_edge_texels(ImageManager& images, RawImage& image, uint32_t passes);
