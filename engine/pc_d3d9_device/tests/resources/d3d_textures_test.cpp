// Device copies of image textures on the recording twin: sharing, sizes, levels,
// quality, formats, updatable and video textures.
#include "d3d_texture_test_support.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/resources/d3d_image_textures.h"

#include "korvelx/image/general_image_parser.h"
#include "korvelx/materials/proxy_texture.h"
#include "korvelx/media/video_texture.h"

#include <memory>

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

std::unique_ptr<SimpleTexture> texture_over(ImageProducer& producer) {
    auto texture = std::make_unique<SimpleTexture>();
    texture->set_producer(&producer);
    return texture;
}

TEST_F(D3DTextureTest, TwoTexturesOverOneFileShareACopyThatSurvivesOneRelease) {
    set_up();
    LogCapture capture; // the missing file stands in a checker and says so
    GeneralImageParser parser_a(16, 16), parser_b(16, 16);
    parser_a.set_name("textures\\shared.tga");
    parser_b.set_name("textures\\shared.tga");
    auto first = texture_over(parser_a);
    auto second = texture_over(parser_b);

    D3DKvlTexture* copy = manager().get_texture(first.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(manager().get_texture(second.get()), copy);
    EXPECT_EQ(copy->references(), 2);
    EXPECT_EQ(sent("CreateTexture").size(), 1u);

    manager().release_texture(first.get());
    EXPECT_EQ(first->device_handle(), nullptr);
    EXPECT_EQ(second->device_handle(), copy);
    EXPECT_EQ(copy->references(), 1);
    EXPECT_NE(copy->d3d_texture(), nullptr);

    // A third one over the file still finds the copy.
    GeneralImageParser parser_c(16, 16);
    parser_c.set_name("textures\\shared.tga");
    auto third = texture_over(parser_c);
    EXPECT_EQ(manager().get_texture(third.get()), copy);
    manager().release_texture(second.get());
    manager().release_texture(third.get());
    EXPECT_EQ(manager().shared_entry_count(), 0u);
    EXPECT_EQ(manager().texture_entry_count(), 2u); // the device's depth and back-buffer copies
}

TEST_F(D3DTextureTest, SharingKeys) {
    set_up();
    GeneralImageParser file_a(4, 4), file_b(4, 4);
    file_a.set_name("a.tga");
    file_b.set_name("b.dds");
    RequestRecordingProducer memory(A8R8G8B8, 4, 4, 1);

    SimpleTexture simple_file, simple_memory;
    simple_file.set_producer(&file_a);
    simple_memory.set_producer(&memory);
    CubicTexture cube_files, cube_mixed;
    cube_files.faces() = {&file_a, nullptr, &file_b, nullptr, nullptr, nullptr};
    cube_mixed.faces() = {&file_a, &memory, nullptr, nullptr, nullptr, nullptr};
    VolumetricTexture volume;

    EXPECT_EQ(texture_sharing_key(simple_file), "a.tga");
    EXPECT_EQ(texture_sharing_key(simple_memory), "");
    EXPECT_EQ(texture_sharing_key(cube_files), "a.tgab.dds");
    EXPECT_EQ(texture_sharing_key(cube_mixed), "");
    EXPECT_EQ(texture_sharing_key(volume), "");
}

// The caps of the case in force, for the capture-less caps adjuster.
DWORD size_case_caps[2] = {0, 0};

struct SizeCase {
    const char* name;
    uint32_t width, height, producer_levels;
    const char* default_quality;
    const char* category_quality; // for the category "ui"; null: the texture has none
    DWORD aspect, texture_caps;
    uint32_t expected_width, expected_height, expected_levels;
};

TEST_F(D3DTextureTest, SizesLevelsAndQuality) {
    const DWORD mip = D3DPTEXTURECAPS_MIPMAP;
    const SizeCase cases[] = {
        {"1024 x 256 goes down to a smaller side of 4", 1024, 256, 0, "", nullptr, 0, mip, 1024, 256, 7},
        {"2 x 2 has one level", 2, 2, 0, "", nullptr, 0, mip, 2, 2, 1},
        {"no mip-mapping: one level", 256, 256, 0, "", nullptr, 0, 0, 256, 256, 1},
        {"producer levels bound the chain", 256, 256, 3, "", nullptr, 0, mip, 256, 256, 3},
        {"medium halves and drops a level", 256, 128, 3, "medium", nullptr, 0, mip, 128, 64, 2},
        {"MEDIUM spelled large", 256, 128, 3, "MEDIUM", nullptr, 0, mip, 128, 64, 2},
        {"any other text skips two", 256, 128, 0, "low", nullptr, 0, mip, 64, 32, 4},
        {"one producer level keeps skip 0", 64, 64, 1, "low", nullptr, 0, mip, 64, 64, 1},
        {"the category's setting comes first", 256, 128, 0, "medium", "high", 0, mip, 256, 128, 6},
        {"an empty category setting falls back", 256, 128, 0, "medium", "", 0, mip, 128, 64, 5},
        {"aspect 8 makes 1000 x 10 1000 x 125", 1000, 10, 1, "", nullptr, 8, mip, 1000, 125, 1},
        {"aspect then powers of two", 1000, 10, 1, "", nullptr, 8, mip | D3DPTEXTURECAPS_POW2, 1024, 128, 1},
        {"square only", 64, 16, 1, "", nullptr, 0, D3DPTEXTURECAPS_SQUAREONLY, 64, 64, 1},
        {"clamped to the maximum", 8192, 8, 1, "", nullptr, 0, 0, 4096, 8, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_case_caps[0] = c.aspect;
        size_case_caps[1] = c.texture_caps;
        set_up([](D3DCAPS9& caps) {
            caps.MaxTextureAspectRatio = size_case_caps[0];
            caps.TextureCaps = size_case_caps[1];
        });
        settings()[idstring("texture_quality_default")] = c.default_quality;
        if (c.category_quality)
            settings()[idstring("texture_quality_ui")] = c.category_quality;
        RequestRecordingProducer producer(A8R8G8B8, c.width, c.height, c.producer_levels);
        auto texture = texture_over(producer);
        if (c.category_quality)
            texture->set_category(idstring("ui"));

        ASSERT_NE(manager().get_texture(texture.get()), nullptr);
        const std::vector<std::string> created = sent("CreateTexture");
        ASSERT_EQ(created.size(), 1u);
        const std::string expected = "CreateTexture(" + std::to_string(c.expected_width) + ", " +
                                     std::to_string(c.expected_height) + ", " + std::to_string(c.expected_levels) +
                                     ", 0x0, 21, 1)";
        EXPECT_EQ(created[0].substr(0, expected.size()), expected);
        ASSERT_EQ(producer.requests.size(), c.expected_levels);
        for (uint32_t level = 0; level < c.expected_levels; ++level) {
            EXPECT_EQ(producer.requests[level].width, c.expected_width >> level);
            EXPECT_EQ(producer.requests[level].height, c.expected_height >> level);
            EXPECT_EQ(producer.requests[level].pixel_format, A8R8G8B8);
        }
        EXPECT_EQ(producer.opens, 1);
        EXPECT_EQ(producer.closes, 1);
        texture.reset();
        TearDown();
    }
}

TEST_F(D3DTextureTest, FormatsWithoutCandidatesOrCapsThrowTheViolation) {
    set_up();
    for (PixelFormat format : {A8P8, PIXEL_FORMAT_28, VARIANCE_SHADOWMAP, UNKNOWN}) {
        SCOPED_TRACE(format);
        EXPECT_THROW(find_texture_format(*device, D3DRTYPE_TEXTURE, 0, format), CapabilityViolationException);
    }
    recording->script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    try {
        find_texture_format(*device, D3DRTYPE_TEXTURE, 0, ATI2);
        FAIL() << "ATI2 without the adapter's support";
    } catch (const CapabilityViolationException& e) {
        EXPECT_NE(std::string(e.what()).find("Direct3D - Unknown capability violation exception."),
                  std::string::npos);
    }
    recording->script("CheckDeviceFormat", D3DERR_INVALIDCALL);
    try {
        find_texture_format(*device, D3DRTYPE_TEXTURE, 0, A8R8G8B8);
        FAIL() << "an unexpected answer";
    } catch (const D3DCallFailedException& e) {
        EXPECT_EQ(e.result(), D3DERR_INVALIDCALL);
        EXPECT_NE(std::string(e.what()).find("Unexpected Direct3D error when enumerating available texture formats."),
                  std::string::npos);
    }
}

struct PickCase {
    PixelFormat requested;
    int refused; // candidates the adapter refuses first
    D3DFORMAT format;
    PixelFormat reported;
};

TEST_F(D3DTextureTest, PicksAndTheEngineFormatsTheyReport) {
    set_up();
    const PickCase cases[] = {
        {P8, 0, D3DFMT_L8, UNKNOWN},         {DXT1, 0, D3DFMT_DXT1, DXT1},
        {DXT1A, 0, D3DFMT_DXT1, DXT1A},      {DXT1, 1, D3DFMT_R5G6B5, R5G6B5},
        {DXT2, 0, D3DFMT_DXT2, UNKNOWN},     {DXT3, 0, D3DFMT_DXT3, DXT3},
        {L8, 0, D3DFMT_R8G8B8, R8G8B8},      {L8, 1, D3DFMT_X8R8G8B8, X8R8G8B8},
        {A8, 0, D3DFMT_A8, A8},              {HDR_ACCUMULATION, 0, D3DFMT_A16B16G16R16F, A16B16G16R16F},
        {PIXEL_FORMAT_31, 0, D3DFMT_NULL, UNKNOWN},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.requested);
        for (int i = 0; i < c.refused; ++i)
            recording->script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
        const TextureFormatPick pick = find_texture_format(*device, D3DRTYPE_TEXTURE, 0, c.requested);
        EXPECT_EQ(pick.format, c.format);
        EXPECT_EQ(pick.pixel_format, c.reported);
    }
}

TEST_F(D3DTextureTest, CapabilityRowsAreFilledOnceFromTheFlags) {
    set_up();
    capabilities[idstring("intz")] = true;
    capabilities[idstring("nv_chip")] = false;
    capabilities[idstring("nv_shadow_buffer")] = false;
    reset_texture_format_table_for_tests();
    EXPECT_EQ(texture_format_candidates(D24S8), (std::vector<D3DFORMAT>{D3DFMT_INTZ, D3DFMT_D24S8}));
    EXPECT_EQ(texture_format_candidates(SHADOWMAP), (std::vector<D3DFORMAT>{D3DFMT_DF16, D3DFMT_R32F}));
    // Read once: later changes of the flags do not reach the table.
    capabilities[idstring("intz")] = false;
    capabilities[idstring("nv_shadow_buffer")] = true;
    EXPECT_EQ(texture_format_candidates(D24S8), (std::vector<D3DFORMAT>{D3DFMT_INTZ, D3DFMT_D24S8}));
    reset_texture_format_table_for_tests();
    EXPECT_EQ(texture_format_candidates(D24S8), (std::vector<D3DFORMAT>{D3DFMT_D24S8}));
    EXPECT_EQ(texture_format_candidates(SHADOWMAP), (std::vector<D3DFORMAT>{D3DFMT_D24S8, D3DFMT_R32F}));
}

class UnknownKindTexture : public Texture {
public:
    uint32_t type_id() const override { return 0x12345678; }
    void load(Archive&, ReferenceMap&) override {}
    void save(Archive&, CloneMapping&) override {}
};

TEST_F(D3DTextureTest, AnUnknownKindLogsOncePerCallAndGetsNoCopy) {
    set_up();
    UnknownKindTexture texture;
    LogCapture capture;
    EXPECT_EQ(manager().get_texture(&texture), nullptr);
    EXPECT_EQ(manager().get_texture(&texture), nullptr);
    int lines = 0;
    for (const auto& line : capture.lines())
        if (line.channel == "ERR" &&
            line.text.find("[D3DResourceManager::get_texture] Unknown texture format. Failed creating texture. ") !=
                std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(texture.device_handle(), nullptr);
    EXPECT_EQ(manager().texture_entry_count(), 2u);
}

TEST_F(D3DTextureTest, AProxyUsesTheCopyOfWhatItStandsFor) {
    set_up();
    RequestRecordingProducer producer(A8R8G8B8, 8, 8, 1);
    auto texture = texture_over(producer);
    ProxyTexture proxy(texture.get());
    D3DKvlTexture* copy = manager().get_texture(&proxy);
    EXPECT_EQ(copy, manager().get_texture(texture.get()));
    EXPECT_EQ(copy->references(), 2);
    EXPECT_EQ(sent("CreateTexture").size(), 1u);
}

TEST_F(D3DTextureTest, AFailedCreationEntersNothing) {
    set_up();
    RequestRecordingProducer producer(A8R8G8B8, 8, 8, 1);
    auto texture = texture_over(producer);
    recording->script("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_THROW(manager().get_texture(texture.get()), D3DCallFailedException);
    EXPECT_EQ(texture->device_handle(), nullptr);
    EXPECT_EQ(producer.closes, producer.opens);
    recording->script("LockRect", D3DERR_INVALIDCALL);
    EXPECT_THROW(manager().get_texture(texture.get()), D3DCallFailedException);
    EXPECT_EQ(texture->device_handle(), nullptr);
    EXPECT_NE(manager().get_texture(texture.get()), nullptr);
}

TEST_F(D3DTextureTest, CubeFacesComeFromTheirProducersOrTheCurrentOne) {
    set_up();
    RequestRecordingProducer front(A8R8G8B8, 16, 8, 0), side(A8R8G8B8, 16, 16, 0);
    CubicTexture cube;
    cube.faces() = {&front, nullptr, &side, nullptr, nullptr, nullptr};
    ASSERT_NE(manager().get_texture(&cube), nullptr);
    const std::vector<std::string> created = sent("CreateCubeTexture");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].substr(0, 24), "CreateCubeTexture(16, 5,"); // 16, 8, 4, 2, 1
    EXPECT_EQ(front.requests.size(), 2u * 5);
    EXPECT_EQ(side.requests.size(), 4u * 5);
    EXPECT_EQ(front.selected_faces, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(side.selected_faces, (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(front.opens, 1);
    EXPECT_EQ(front.closes, 1);
    EXPECT_EQ(side.closes, 1);
}

TEST_F(D3DTextureTest, CubesNeedTheCapability) {
    set_up([](D3DCAPS9& caps) { caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP; });
    RequestRecordingProducer face(A8R8G8B8, 16, 16, 0);
    CubicTexture cube;
    cube.faces()[0] = &face;
    EXPECT_THROW(manager().get_texture(&cube), CapabilityViolationException);
}

TEST_F(D3DTextureTest, VolumetricTexturesBindNothing) {
    set_up();
    VolumetricTexture volume;
    D3DKvlTexture* copy = manager().get_texture(&volume);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->d3d_texture(), nullptr);
}

class CountingUpdatableTexture : public UpdatableTexture {
public:
    void load(Archive&, ReferenceMap&) override {}
    void save(Archive&, CloneMapping&) override {}
    void set_single_buffered() { _multi_buffered = false; }
};

TEST_F(D3DTextureTest, UpdatableTexturesCopyANewVersionIntoTheNextOfThree) {
    set_up();
    RequestRecordingProducer producer(A8R8G8B8, 8, 4, 1);
    CountingUpdatableTexture texture;
    texture.set_producer(&producer);
    auto* copy = static_cast<D3DUpdatableTexture*>(manager().get_texture(&texture));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(sent("CreateTexture").size(), 3u);
    EXPECT_TRUE(producer.requests.empty());

    std::vector<IDirect3DBaseTexture9*> seen;
    for (int step = 0; step < 4; ++step) {
        device->update_texture(&texture);
        device->update_texture(&texture); // the same version again copies nothing
        seen.push_back(copy->d3d_texture());
        texture.increment_version();
    }
    EXPECT_EQ(producer.requests.size(), 4u);
    EXPECT_EQ(producer.requests[0].width, 8u);
    EXPECT_EQ(producer.requests[0].height, 4u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_EQ(seen[3], seen[0]);
    EXPECT_EQ(sent("LockRect").size(), 4u);

    CountingUpdatableTexture single;
    single.set_single_buffered();
    single.set_producer(&producer);
    recording->clear_calls();
    auto* single_copy = static_cast<D3DUpdatableTexture*>(manager().get_texture(&single));
    EXPECT_EQ(sent("CreateTexture").size(), 1u);
    device->update_texture(&single);
    EXPECT_EQ(single_copy->current_index(), 0u);
    EXPECT_EQ(single_copy->copied_version(), single.version());
}

TEST_F(D3DTextureTest, VideoTexturesShareOnlyWithTheirOwnSize) {
    set_up();
    VideoTexture first(64, 32), second(64, 32), larger(128, 64);
    D3DKvlTexture* copy = manager().get_texture(&first);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(manager().get_texture(&second), copy);
    EXPECT_EQ(copy->references(), 2);
    D3DKvlTexture* own = manager().get_texture(&larger);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, copy);

    // The larger video fills its own copy: the whole of its pixels, no more.
    larger.pixels().assign(larger.pixels().size(), 0xAB);
    larger.increment_version();
    device->update_texture(&larger);
    auto* larger_copy = static_cast<D3DUpdatableTexture*>(own);
    EXPECT_EQ(larger_copy->format().width, 128u);
    EXPECT_EQ(larger_copy->format().height, 64u);
}

TEST(D3DKvlTexture, DestroyingAReferencedCopyIsAFailedCheck) {
    VolumetricTexture volume;
    auto* copy = new D3DVolumetricTexture(volume);
    copy->add_reference();
    try {
        delete copy;
        FAIL() << "a referenced copy was destroyed quietly";
    } catch (const ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("_reference != 0"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("_references == 0"), std::string::npos);
    }
}

TEST_F(D3DTextureTest, ReleasingSharedTexturesKeepsTheOthers) {
    set_up();
    LogCapture capture;
    GeneralImageParser file(8, 8);
    file.set_name("textures\\file.tga");
    RequestRecordingProducer memory(A8R8G8B8, 8, 8, 1);
    auto shared = texture_over(file);
    auto unshared = texture_over(memory);
    D3DKvlTexture* unshared_copy = manager().get_texture(unshared.get());
    manager().get_texture(shared.get());
    manager().release_shared_textures();
    EXPECT_EQ(shared->device_handle(), nullptr);
    EXPECT_EQ(unshared->device_handle(), unshared_copy);
    EXPECT_EQ(manager().shared_entry_count(), 0u);
    // Made again on next use.
    EXPECT_NE(manager().get_texture(shared.get()), nullptr);

    manager().release_all();
    EXPECT_EQ(shared->device_handle(), nullptr);
    EXPECT_EQ(unshared->device_handle(), nullptr);
    EXPECT_EQ(manager().texture_entry_count(), 0u);
}

} // namespace
} // namespace kvl::wd3d::testing
