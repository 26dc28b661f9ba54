// Render-target copies on the recording twin: their surfaces by format, the temporary
// copies of bound targets with the per-layer limit and the screen rectangle, and the
// device's back and depth buffers.
#include "../resources/d3d_texture_test_support.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_target.h"
#include "pc_d3d9_device/device/d3d_render_target_double_buffer_cache.h"

#include "korvelx/materials/bounding_volume_sp.h"
#include "korvelx/render/render_target.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

// Perspective with w = z: a point at depth z lands at (x / z, y / z).
Matrix4 depth_divide_projection() {
    Matrix4 p = Matrix4::identity();
    p.m[2][3] = 1.0f;
    p.m[3][3] = 0.0f;
    return p;
}

class FixedTransform : public TransformSP {
public:
    const Matrix4& world() override { return world_matrix; }
    const Matrix4& view() override { return view_matrix; }
    const Matrix4& projection() override { return projection_matrix; }
    Matrix4 world_matrix = Matrix4::identity();
    Matrix4 view_matrix = Matrix4::identity();
    Matrix4 projection_matrix = depth_divide_projection();
};

class FixedBox : public BoundingVolumeSP {
public:
    const OOBB& bounding_box() override { return box; }
    OOBB box;
};

// A drawn item whose box sits at the centre with the half extents, in view space.
class BoxSource : public ShaderParameterSource {
public:
    BoxSource(const Vector3& centre, const Vector3& half_extents) {
        Matrix4 placement = Matrix4::identity();
        placement.set_row(3, centre);
        volume.box = OOBB(placement, half_extents);
    }
    TransformSP* transform_source() override { return &transform; }
    BoundingVolumeSP* bounding_volume_source() override { return &volume; }
    FixedTransform transform;
    FixedBox volume;
};

class D3DRenderTargetTest : public D3DTextureTest {
protected:
    void SetUp() override {
        set_up();
        cache().release_all();
        cache().set_resolve_limit(-1);
    }
    void TearDown() override {
        cache().set_resolve_limit(-1);
        D3DTextureTest::TearDown();
    }
    static D3DRenderTargetDoubleBufferCache& cache() { return D3DRenderTargetDoubleBufferCache::instance(); }

    // A 64 x 32 colour target.
    static void describe(SimpleRenderTarget& target, uint32_t pitch = 256, PixelFormat format = A8R8G8B8) {
        target.set_description({format, 64, 32, pitch, 0});
        target.set_name(idstring("scene_colour"));
    }
    D3DSimpleRenderTarget& copy_of(Texture& target) {
        auto* copy = dynamic_cast<D3DSimpleRenderTarget*>(manager().get_texture(&target));
        EXPECT_NE(copy, nullptr);
        return *copy;
    }
    void bind(Texture& target, int index = 0) { device->bound_state().render_targets[index] = &target; }
    // The rectangles of the recorded copies ("null" for a whole target).
    std::vector<std::string> copied_rectangles() const {
        std::vector<std::string> rectangles;
        for (const std::string& line : sent("StretchRect")) {
            const size_t open = line.find(", ");
            const size_t close = line.find(", #", open);
            rectangles.push_back(line.substr(open + 2, close - open - 2));
        }
        return rectangles;
    }
};

TEST_F(D3DRenderTargetTest, AnUnboundTargetIsSampledDirectly) {
    SimpleRenderTarget target;
    describe(target);
    D3DSimpleRenderTarget& copy = copy_of(target);
    BoxSource source({0, 0, 2}, {0.5f, 0.5f, 0.5f});
    IDirect3DBaseTexture9* own = copy.d3d_texture();
    copy.update(&target, &source);
    EXPECT_NE(own, nullptr);
    EXPECT_EQ(copy.d3d_texture(), own);
    EXPECT_TRUE(sent("StretchRect").empty());
    EXPECT_EQ(cache().entry_count(), 0u);
    ASSERT_EQ(manager().render_targets().size(), 1u);
    EXPECT_EQ(manager().render_targets()[0].first, &target);
}

TEST_F(D3DRenderTargetTest, ALimitOfTwoCopiesTheRectangleThenTheWholeThenNothing) {
    SimpleRenderTarget target;
    describe(target);
    D3DSimpleRenderTarget& copy = copy_of(target);
    IDirect3DBaseTexture9* own = copy.d3d_texture();
    bind(target);
    cache().set_resolve_limit(2);
    BoxSource source({0, 0, 2}, {0.5f, 0.5f, 0.5f});
    LogCapture capture;
    for (int i = 0; i < 4; ++i)
        copy.update(&target, &source);
    EXPECT_EQ(copied_rectangles(), (std::vector<std::string>{"{21, 10, 42, 21}", "null"}));
    EXPECT_EQ(cache().copy_count(), 2);
    EXPECT_TRUE(capture.contains(
        "INF", "[D3DRenderTargetDoubleBufferCache] Created temporary render target for: scene_colour"));
    // While bound, sampling takes the temporary copy.
    EXPECT_NE(copy.d3d_texture(), own);
    EXPECT_EQ(cache().total(), 4u * 64 * 32);

    // The next layer starts counting again.
    cache().set_resolve_limit(-1);
    recording->clear_calls();
    copy.update(&target, &source);
    copy.update(&target, nullptr);
    EXPECT_EQ(copied_rectangles(), (std::vector<std::string>{"{21, 10, 42, 21}", "null"}));
}

struct RectangleCase {
    const char* name;
    Vector3 centre, half_extents;
    bool copied;
    RECT rectangle;
};

TEST_F(D3DRenderTargetTest, ScreenRectangles) {
    const RectangleCase cases[] = {
        {"in front of the camera", {0, 0, 2}, {0.5f, 0.5f, 0.5f}, true, {21, 10, 42, 21}},
        {"a corner behind the camera widens to the edge", {0.5f, 0, 0.5f}, {0.25f, 0.25f, 1}, true, {37, 0, 64, 32}},
        {"behind on the left", {-0.5f, 0, 0.5f}, {0.25f, 0.25f, 1}, true, {0, 0, 26, 32}},
        {"a point is empty", {0.2f, 0.1f, 3}, {0, 0, 0}, false, {}},
        {"beyond the screen is clamped", {4, 0, 1}, {0.5f, 0.5f, 0.1f}, false, {}},
    };
    for (const RectangleCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoxSource source(c.centre, c.half_extents);
        RECT rectangle{-1, -1, -1, -1};
        EXPECT_EQ(screen_rectangle(source, 64, 32, rectangle), c.copied);
        if (c.copied) {
            EXPECT_EQ(rectangle.left, c.rectangle.left);
            EXPECT_EQ(rectangle.top, c.rectangle.top);
            EXPECT_EQ(rectangle.right, c.rectangle.right);
            EXPECT_EQ(rectangle.bottom, c.rectangle.bottom);
        }
    }
}

TEST_F(D3DRenderTargetTest, AnEmptyRectangleCopiesNothingButCounts) {
    SimpleRenderTarget target;
    describe(target);
    D3DSimpleRenderTarget& copy = copy_of(target);
    bind(target, 2);
    cache().set_resolve_limit(3);
    BoxSource point({0.2f, 0.1f, 3}, {0, 0, 0});
    copy.update(&target, &point);
    EXPECT_TRUE(sent("StretchRect").empty());
    EXPECT_EQ(cache().copy_count(), 1);
}

TEST_F(D3DRenderTargetTest, TargetsOfAnotherPitchGetTheirOwnCopy) {
    SimpleRenderTarget narrow, wide, same;
    describe(narrow, 256);
    describe(wide, 512);
    describe(same, 256);
    D3DSimpleRenderTarget& narrow_copy = copy_of(narrow);
    D3DSimpleRenderTarget& wide_copy = copy_of(wide);
    D3DSimpleRenderTarget& same_copy = copy_of(same);
    bind(narrow, 0);
    bind(wide, 1);
    bind(same, 2);
    IDirect3DBaseTexture9* narrow_temporary = narrow_copy.d3d_texture();
    EXPECT_NE(wide_copy.d3d_texture(), narrow_temporary);
    EXPECT_EQ(same_copy.d3d_texture(), narrow_temporary);
    EXPECT_EQ(cache().entry_count(), 2u);
}

TEST_F(D3DRenderTargetTest, AFailedTemporaryCopyLeavesNoEntry) {
    SimpleRenderTarget target;
    describe(target);
    D3DSimpleRenderTarget& copy = copy_of(target);
    bind(target);
    recording->script("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    try {
        copy.d3d_texture();
        FAIL() << "the creation failed";
    } catch (const D3DCallFailedException& e) {
        EXPECT_NE(std::string(e.what()).find("CreateTexture() failed in D3DRenderTargetDoubleBufferCache."),
                  std::string::npos);
    }
    EXPECT_EQ(cache().entry_count(), 0u);
    EXPECT_EQ(cache().total(), 0u);
    EXPECT_NE(copy.d3d_texture(), nullptr);
    EXPECT_EQ(cache().entry_count(), 1u);
}

struct SurfaceCase {
    const char* name;
    PixelFormat format;
    bool intz, nv_shadow_buffer;
    const char* expected_call; // the start of the creating call
    bool has_texture, is_depth;
};

TEST_F(D3DRenderTargetTest, SurfacesByFormat) {
    const SurfaceCase cases[] = {
        {"colour", A8R8G8B8, false, false, "CreateTexture(64, 32, 1, 0x1, 21, 0)", true, false},
        {"depth without intz is a plain surface", D24S8, false, false,
         "CreateDepthStencilSurface(64, 32, 75, 0, 0, 1", false, true},
        {"depth with intz is sampled", D24S8, true, false, "CreateTexture(64, 32, 1, 0x2, \"INTZ\", 0)", true, true},
        {"shadow map on a depth-texture adapter", SHADOWMAP, false, true, "CreateTexture(64, 32, 1, 0x2, 75, 0)", true,
         true},
        {"shadow map elsewhere", SHADOWMAP, false, false, "CreateTexture(64, 32, 1, 0x1, \"DF16\", 0)", true, false},
        {"unset takes the back buffer's format", UNKNOWN, false, false, "CreateTexture(64, 32, 1, 0x1, ", true, false},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        capabilities[idstring("intz")] = c.intz;
        capabilities[idstring("nv_chip")] = false;
        capabilities[idstring("nv_shadow_buffer")] = c.nv_shadow_buffer;
        capabilities[idstring("ati_depth_texture_24")] = false;
        capabilities[idstring("ati_depth_texture_16")] = false;
        reset_texture_format_table_for_tests();
        recording->clear_calls();
        TargetSurfaces surfaces = create_target_surfaces({c.format, 64, 32, 256, 0}, *device);
        const std::string creator = c.has_texture ? "CreateTexture" : "CreateDepthStencilSurface";
        const std::vector<std::string> made = sent(creator);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].substr(0, std::string(c.expected_call).size()), c.expected_call);
        EXPECT_EQ(bool(surfaces.texture), c.has_texture);
        EXPECT_TRUE(surfaces.surface);
        EXPECT_EQ(surfaces.is_depth, c.is_depth);
        if (c.format == UNKNOWN) {
            EXPECT_TRUE(sent("CheckDeviceFormat").empty());
        }
    }
}

TEST_F(D3DRenderTargetTest, TheDeviceHoldsItsBackAndDepthBufferCopies) {
    auto* depth = dynamic_cast<D3DDepthBufferWrapper*>(
        static_cast<D3DKvlTexture*>(device->depth_buffer()->device_handle()));
    ASSERT_NE(depth, nullptr);
    EXPECT_TRUE(depth->is_depth);
    EXPECT_NE(depth->d3d_surface(), nullptr);
    EXPECT_EQ(device->depth_buffer()->description().pixel_format, D24S8);
    EXPECT_EQ(device->depth_buffer()->description().pitch, 64u * 4);

    auto* back = dynamic_cast<D3DBackBufferWrapper*>(
        static_cast<D3DKvlTexture*>(device->back_buffer()->device_handle()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->d3d_surface(), device->back_buffer_surface());
    // Every binding for sampling copies the whole back buffer, with no limit.
    cache().set_resolve_limit(0);
    device->update_texture(device->back_buffer());
    device->update_texture(device->back_buffer());
    EXPECT_EQ(copied_rectangles(), (std::vector<std::string>{"null", "null"}));
}

// The device skips setting what it last set: a freed target must give its place back to
// the back buffer and the default depth buffer on the device too, or setting those
// afterwards would pass for a change of nothing and draws would go on into the freed one.
TEST_F(D3DRenderTargetTest, AFreedBoundTargetGivesItsPlaceBackToTheDefaults) {
    IDirect3DDevice9& d3d = *device->device();
    const auto bound_surface = [&](int index) {
        IDirect3DSurface9* surface = nullptr;
        if (index < 0)
            d3d.GetDepthStencilSurface(&surface);
        else
            d3d.GetRenderTarget(DWORD(index), &surface);
        if (surface)
            surface->Release();
        return surface;
    };
    IDirect3DSurface9* const default_depth = bound_surface(-1);
    ASSERT_NE(default_depth, nullptr);
    SimpleRenderTarget colour, extra, depth;
    describe(colour);
    describe(extra);
    depth.set_description({D24S8, 64, 32, 256, 0});
    device->set_render_target(0, &colour);
    device->set_render_target(1, &extra);
    device->set_depth_buffer(&depth);
    ASSERT_NE(bound_surface(0), device->back_buffer_surface());
    ASSERT_NE(bound_surface(-1), default_depth);

    for (Texture* target : std::initializer_list<Texture*>{&colour, &extra, &depth})
        device->forget_texture(target);
    EXPECT_EQ(bound_surface(0), device->back_buffer_surface());
    EXPECT_EQ(bound_surface(1), nullptr);
    EXPECT_EQ(bound_surface(-1), default_depth);
    EXPECT_EQ(device->bound_state().render_targets[0], nullptr);
    EXPECT_EQ(device->bound_state().depth_stencil, nullptr);

    // A target at the address of a freed one is sent again.
    recording->clear_calls();
    device->set_render_target(0, &colour);
    EXPECT_EQ(sent("SetRenderTarget").size(), 1u);
    device->forget_texture(&colour);
}

TEST_F(D3DRenderTargetTest, ABackBufferFormatThatMapsElsewhereIsAFailedCheck) {
    BackBufferTexture texture;
    texture.set_description({L8, 64, 32, 64, 0}); // L8 is served by R8G8B8
    try {
        manager().get_texture(&texture);
        FAIL() << "the formats differ";
    } catch (const ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("Recieved render target format and wanted render target format do not "
                                             "match."),
                  std::string::npos);
    }
    EXPECT_EQ(texture.device_handle(), nullptr);
}

TEST_F(D3DRenderTargetTest, ReleaseAllDropsTargetsAndTemporaryCopies) {
    SimpleRenderTarget target;
    describe(target);
    D3DSimpleRenderTarget& copy = copy_of(target);
    bind(target);
    copy.d3d_texture();
    cache().set_resolve_limit(5);
    manager().release_all();
    EXPECT_EQ(cache().entry_count(), 0u);
    EXPECT_EQ(cache().total(), 0u);
    EXPECT_EQ(cache().resolve_limit(), 5);
    EXPECT_TRUE(manager().render_targets().empty());
    EXPECT_EQ(target.device_handle(), nullptr);
}

} // namespace
} // namespace kvl::wd3d::testing
