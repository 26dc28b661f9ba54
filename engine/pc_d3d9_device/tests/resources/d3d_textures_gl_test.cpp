// Device copies drawn on llvmpipe: each texel of a texture drawn over a target of its
// own size, read back through a Targa file.
#include "../../../korvelx/tests/image/image_test_support.h"
#include "../device/d3d_device_fixture.h"
#include "textured_quad_draw.h"

#include "pc_d3d9_device/resources/d3d_image_textures.h"
#include "pc_d3d9_device/device/d3d_render_target.h"
#include "pc_d3d9_device/resources/d3d_resource_manager.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/image/general_image_parser.h"
#include "korvelx/render/render_target.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

std::string pixels_test_fixture(const std::string& name) {
    const std::filesystem::path tests = std::filesystem::path(KVL_TEST_DATA_DIR).parent_path();
    std::ifstream in(tests / "../../korvelx/tests/data/image" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}


// The direction of a cube face's texel, by the face order +X, -X, +Y, -Y, +Z, -Z. The
// layer places pixel centres as Direct3D does, so coordinates reach a pixel at its
// corner: half a texel more is its centre.
std::string pixels_test_cube_code(int face, uint32_t edge) {
    const std::string half = std::to_string(0.5 / edge);
    static const char* const directions[6] = {
        "vec3(1.0, -t, -s)", "vec3(-1.0, -t, s)", "vec3(s, 1.0, t)",
        "vec3(s, -1.0, -t)", "vec3(s, -t, 1.0)",  "vec3(-s, -t, -1.0)",
    };
    return std::string("#version 330 core\nlayout(binding = 0) uniform samplerCube image;\nin vec2 uv;\n"
                       "void main() {\n    float s = (uv.x + ") +
           half + ") * 2.0 - 1.0;\n    float t = (uv.y + " + half +
           ") * 2.0 - 1.0;\n    out_COLOR0 = texture(image, " + directions[face] + ");\n}\n";
}

struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(uint32_t x, uint32_t y) const { return argb[size_t(y) * width + x]; }
};

::testing::AssertionResult near_colour(uint32_t actual, uint32_t expected, bool alpha = false) {
    for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) {
        const int a = int(actual >> shift & 255), e = int(expected >> shift & 255);
        if (std::abs(a - e) > 2)
            return ::testing::AssertionFailure() << std::hex << actual << " expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

// What the engine's own decoder makes of a face of an image file.
Pixels decoded(const std::string& bytes, const std::string& name, uint32_t face = 0) {
    kvl::DDSImageParser parser(kvl_test::memory_archive(bytes, name));
    parser.set_name(name);
    parser.open();
    parser.select_face(face);
    const ImageFormat format = parser.format();
    Pixels pixels;
    pixels.width = format.width;
    pixels.height = format.height;
    pixels.argb.resize(size_t(format.width) * format.height);
    parser.produce(pixels.argb.data(), nullptr, kvl_test::image_format(X8R8G8B8, format.width, format.height));
    parser.close();
    return pixels;
}

// Fills the whole image with one colour, a new one when told.
class SolidProducer : public ImageProducer {
public:
    ImageFormat format() override { return {A8R8G8B8, 2, 2, 8, 1}; }
    void produce(void* destination, void*, const ImageFormat& target) override {
        auto* out = static_cast<uint32_t*>(destination);
        for (uint32_t i = 0; i < target.width * target.height; ++i)
            out[i] = colour;
    }
    uint32_t colour = 0xFF000000;
};

class PixelUpdatableTexture : public UpdatableTexture {
public:
    void load(Archive&, ReferenceMap&) override {}
    void save(Archive&, CloneMapping&) override {}
};

class D3DTexturePixelsTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(false);
        reset_texture_format_table_for_tests();
        kvl::register_texture_image_parsers();
        ASSERT_TRUE(device->set_up_mode(windowed(64, 64)));
    }
    IDirect3DDevice9& d3d() { return *device->device(); }

    // Each pixel of a width x height target samples the texture at its own centre.
    Pixels draw(IDirect3DBaseTexture9* texture, uint32_t width, uint32_t height,
                const std::string& pixel_code = textured_quad_pixel_code) {
        const D3DReference<IDirect3DSurface9> surface =
            draw_textured_quad(d3d(), texture, width, height, pixel_code.c_str());
        return read_back(surface.get(), width, height);
    }

    // The target's pixels, written as a Targa file and read back from it.
    Pixels read_back(IDirect3DSurface9* surface, uint32_t width, uint32_t height) {
        D3DReference<IDirect3DSurface9> copy;
        EXPECT_EQ(d3d().CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(),
                                                    nullptr),
                  D3D_OK);
        EXPECT_EQ(d3d().GetRenderTargetData(surface, copy.get()), D3D_OK);
        std::vector<uint8_t> bgra(size_t(width) * height * 4);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy.get()->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&bgra[size_t(y) * width * 4], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                        width * 4);
        copy.get()->UnlockRect();

        Archive archive = kvl_test::writable_archive("frame.tga");
        EXPECT_TRUE(save_targa32(archive, width, height, bgra.data()));
        TargaImageParser parser(kvl_test::memory_archive(kvl_test::stored_bytes(archive), "frame.tga"));
        parser.set_name("frame.tga");
        parser.open();
        Pixels pixels;
        pixels.width = width;
        pixels.height = height;
        pixels.argb.resize(size_t(width) * height);
        parser.produce(pixels.argb.data(), nullptr, kvl_test::image_format(A8R8G8B8, width, height));
        parser.close();
        return pixels;
    }

    D3DResourceManager& manager() { return device->resource_manager(); }

};

TEST_F(D3DTexturePixelsTest, TargaAndDxt1FilesShowTheirTexels) {
    GeneralImageParser targa(kvl_test::memory_archive(pixels_test_fixture("rgb24_top_down.tga"), "top_down.tga"));
    targa.set_name("top_down.tga");
    SimpleTexture targa_texture;
    targa_texture.set_producer(&targa);
    D3DKvlTexture* targa_copy = manager().get_texture(&targa_texture);
    ASSERT_NE(targa_copy, nullptr);
    const Pixels targa_pixels = draw(targa_copy->d3d_texture(), 2, 2);
    // File rows: (blue, green) then (red, white).
    EXPECT_TRUE(near_colour(targa_pixels.at(0, 0), 0x0000FF));
    EXPECT_TRUE(near_colour(targa_pixels.at(1, 0), 0x00FF00));
    EXPECT_TRUE(near_colour(targa_pixels.at(0, 1), 0xFF0000));
    EXPECT_TRUE(near_colour(targa_pixels.at(1, 1), 0xFFFFFF));

    const std::string dds = pixels_test_fixture("dxt1.dds");
    GeneralImageParser dxt(kvl_test::memory_archive(dds, "dxt1.dds"));
    dxt.set_name("dxt1.dds");
    SimpleTexture dxt_texture;
    dxt_texture.set_producer(&dxt);
    D3DKvlTexture* dxt_copy = manager().get_texture(&dxt_texture);
    ASSERT_NE(dxt_copy, nullptr);
    const Pixels expected = decoded(dds, "dxt1.dds");
    ASSERT_EQ(expected.width, 8u);
    const Pixels drawn = draw(dxt_copy->d3d_texture(), expected.width, expected.height);
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x)
            EXPECT_TRUE(near_colour(drawn.at(x, y), expected.at(x, y))) << x << ", " << y;
}

TEST_F(D3DTexturePixelsTest, ACubeFileShowsItsFaces) {
    const std::string dds = pixels_test_fixture("cube.dds");
    GeneralImageParser faces(kvl_test::memory_archive(dds, "cube.dds"));
    faces.set_name("cube.dds");
    CubicTexture cube;
    cube.faces()[0] = &faces;
    D3DKvlTexture* copy = manager().get_texture(&cube);
    ASSERT_NE(copy, nullptr);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const Pixels expected = decoded(dds, "cube.dds", face);
        const Pixels drawn = draw(copy->d3d_texture(), expected.width, expected.height, pixels_test_cube_code(face, expected.width));
        for (uint32_t y = 0; y < expected.height; ++y)
            for (uint32_t x = 0; x < expected.width; ++x)
                EXPECT_TRUE(near_colour(drawn.at(x, y), expected.at(x, y))) << x << ", " << y;
    }
}

TEST_F(D3DTexturePixelsTest, AnUpdatableTextureShowsANewVersionOnlyAfterItChanges) {
    SolidProducer producer;
    producer.colour = 0xFF2040C0;
    PixelUpdatableTexture texture;
    texture.set_producer(&producer);
    device->update_texture(&texture);
    auto* copy = static_cast<D3DUpdatableTexture*>(manager().get_texture(&texture));
    EXPECT_TRUE(near_colour(draw(copy->d3d_texture(), 2, 2).at(1, 1), 0x2040C0));
    std::vector<uint32_t> turns{copy->current_index()};

    // New pixels under the same version stay unseen.
    producer.colour = 0xFFC08010;
    device->update_texture(&texture);
    EXPECT_TRUE(near_colour(draw(copy->d3d_texture(), 2, 2).at(0, 0), 0x2040C0));

    texture.increment_version();
    device->update_texture(&texture);
    EXPECT_TRUE(near_colour(draw(copy->d3d_texture(), 2, 2).at(0, 1), 0xC08010));
    turns.push_back(copy->current_index());
    texture.increment_version();
    device->update_texture(&texture);
    turns.push_back(copy->current_index());
    EXPECT_EQ(turns, (std::vector<uint32_t>{1, 2, 0}));
}

TEST_F(D3DTexturePixelsTest, ATargetDrawnThenSampledShowsItsColour) {
    SimpleRenderTarget target;
    target.set_description({A8R8G8B8, 8, 8, 32, 0});
    target.set_name(idstring("colour_target"));
    auto* copy = dynamic_cast<D3DSimpleRenderTarget*>(manager().get_texture(&target));
    ASSERT_NE(copy, nullptr);
    d3d().SetRenderTarget(0, copy->d3d_surface());
    d3d().BeginScene();
    d3d().Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 30, 140, 220), 1.0f, 0);
    d3d().EndScene();
    d3d().SetRenderTarget(0, device->back_buffer_surface());
    EXPECT_TRUE(near_colour(draw(copy->d3d_texture(), 8, 8).at(3, 4), 0x1E8CDC));

    // Bound for drawing, it is sampled through a copy taken at the binding.
    device->bound_state().render_targets[0] = &target;
    copy->update(&target, nullptr);
    IDirect3DBaseTexture9* temporary = copy->d3d_texture();
    device->bound_state().render_targets[0] = nullptr;
    EXPECT_NE(temporary, copy->d3d_texture());
    EXPECT_TRUE(near_colour(draw(temporary, 8, 8).at(7, 7), 0x1E8CDC));
}

} // namespace
} // namespace kvl::wd3d::testing
