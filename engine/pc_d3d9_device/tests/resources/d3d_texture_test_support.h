#pragma once
// A device on the recording twin with its textures' services: render settings for the
// quality setting, the format table read again, and a producer that records requests.
#include "../device/d3d_device_fixture.h"

#include "pc_d3d9_device/resources/d3d_resource_manager.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/image/image_producer.h"
#include "korvelx/materials/texture.h"

#include <cstring>
#include <string>
#include <vector>

namespace kvl::wd3d::testing {

// Fills every requested level with one byte value and remembers the requests.
class RequestRecordingProducer : public ImageProducer {
public:
    RequestRecordingProducer(PixelFormat format, uint32_t width, uint32_t height, uint32_t levels)
        : _format{format, width, height, width * bytes_per_pixel(format), levels}, _levels(levels) {}
    void open() override { ++opens; }
    void close() override { ++closes; }
    ImageFormat format() override { return _format; }
    uint32_t mip_level_count() override { return _levels; }
    void select_face(uint32_t face) override { selected_faces.push_back(face); }
    void produce(void* destination, void*, const ImageFormat& target) override {
        requests.push_back(target);
        std::memset(destination, fill, image_byte_size(target.pixel_format, target.width, target.height));
    }

    std::vector<ImageFormat> requests;
    std::vector<uint32_t> selected_faces;
    int opens = 0;
    int closes = 0;
    uint8_t fill = 0x7F;

private:
    ImageFormat _format;
    uint32_t _levels;
};

class D3DTextureTest : public D3DDeviceTest {
protected:
    // The caps go to the recording before the device reads them at set-up.
    void set_up(void (*adjust_caps)(d3d9::D3DCAPS9&) = nullptr) {
        make_device(true);
        if (adjust_caps)
            adjust_caps(recording->caps);
        settings().clear();
        reset_texture_format_table_for_tests();
        ASSERT_TRUE(device->set_up_mode(windowed(64, 64)));
        recording->clear_calls();
    }
    D3DResourceManager& manager() { return device->resource_manager(); }
    VariantMap& settings() { return *environment->render_settings; }
};

} // namespace kvl::wd3d::testing
