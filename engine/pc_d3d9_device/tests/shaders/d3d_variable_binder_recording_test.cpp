// Binding textures to samplers on the recording twin: Direct3D hears of a sampler only
// when its engine texture changes, while the texture's device copy is updated every time.
#include "../device/d3d_device_fixture.h"

#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/texture.h"

#include <map>
#include <memory>

namespace {

using kvl::wd3d::testing::D3DDeviceTest;

class RecordedCopy : public kvl::wd3d::D3DSamplerTexture {
public:
    explicit RecordedCopy(d3d9::IDirect3DDevice9* device) {
        device->CreateTexture(4, 4, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED, &texture, nullptr);
    }
    ~RecordedCopy() override { texture->Release(); }
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return texture; }
    void update(kvl::Texture*, kvl::ShaderParameterSource* source) override { sources.push_back(source); }

    d3d9::IDirect3DTexture9* texture = nullptr;
    std::vector<kvl::ShaderParameterSource*> sources;
};

class BindTextureTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(true);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        device->set_texture_lookup([this](kvl::Texture* texture) -> kvl::wd3d::D3DSamplerTexture* {
            auto found = copies.find(texture);
            return found != copies.end() ? found->second.get() : nullptr;
        });
    }
    void TearDown() override {
        copies.clear();
        D3DDeviceTest::TearDown();
    }
    RecordedCopy& copy_of(kvl::Texture* texture) {
        auto& copy = copies[texture];
        if (!copy)
            copy = std::make_unique<RecordedCopy>(device->device());
        return *copy;
    }

    std::map<kvl::Texture*, std::unique_ptr<RecordedCopy>> copies;
};

TEST_F(BindTextureTest, DirectHearsOnlyOfChanges) {
    kvl::SimpleTexture a, b;
    RecordedCopy& copy_a = copy_of(&a);
    copy_of(&b);
    kvl::ShaderParameterSource first, second;
    recording->clear_calls();

    device->bind_texture(3, &a, &first);
    device->bind_texture(3, &a, &second);
    device->bind_texture(3, &b, &second);
    device->bind_texture(3, nullptr, &second);
    device->bind_texture(3, nullptr, &second);
    const std::vector<std::string> calls = sent("SetTexture");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("SetTexture(3, #", 0), 0u) << calls[0];
    EXPECT_NE(calls[0], calls[1]);
    EXPECT_EQ(calls[2], "SetTexture(3, null)");
    // The copy is brought up to date for each item, bound or not.
    EXPECT_EQ(copy_a.sources, (std::vector<kvl::ShaderParameterSource*>{&first, &second}));
    EXPECT_EQ(device->bound_state().samplers[3].texture, nullptr);
    EXPECT_EQ(device->bound_state().samplers[3].device_copy, nullptr);
}

TEST_F(BindTextureTest, TexturesWithoutACopyAndSamplersBeyondSixteen) {
    kvl::SimpleTexture a, uncopied;
    copy_of(&a);
    recording->clear_calls();
    // A texture the device has no copy for samples nothing, but is recorded as bound.
    device->bind_texture(0, &uncopied, nullptr);
    EXPECT_EQ(sent("SetTexture"), std::vector<std::string>{"SetTexture(0, null)"});
    EXPECT_EQ(device->bound_state().samplers[0].texture, &uncopied);
    // Units from 16 on are none of the device's samplers.
    device->bind_texture(16, &a, nullptr);
    EXPECT_EQ(sent("SetTexture").size(), 1u);
    EXPECT_TRUE(copies.at(&a)->sources.empty());
}

} // namespace
