#pragma once
// The radiosity renderers: each draws what one patch sees into a float
// target that the passes reduce to one value. The hemicube packs five
// faces around the patch normal into one target, the hemisphere draws one
// 179.9 degree view, the cube map one cube face in a fixed direction.
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/render/render_target.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>
#include <memory>

// The rotation that makes a camera at eye look toward target with up on top:
// rows right, forward, up; zero rows for directions shorter than 0.0001.
kvl::Matrix4 radiosity_look_at(const kvl::Vector3& eye, const kvl::Vector3& target, const kvl::Vector3& up);
kvl::GQuat radiosity_look_at_rotation(const kvl::Vector3& eye, const kvl::Vector3& target, const kvl::Vector3& up);

class RadiosityGenerator::Renderer {
public:
    Renderer(RadiosityGenerator& owner, float scale_x, float scale_y);
    virtual ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    virtual void set_resolution(int32_t resolution);
    virtual void render(kvl::RenderDevice& device, const Patch& patch) = 0;
    kvl::SimpleRenderTarget* target() const { return _colour.get(); }
    kvl::SimpleRenderTarget* depth_target() const { return _depth.get(); }

    // The patch's view of the scene: underlays from the sky camera at the
    // origin, then the receivers the patch may see inside the planes.
    static void render_view(RadiosityGenerator& generator, kvl::RenderDevice& device, kvl::Camera& camera,
                            const kvl::Frustum& planes, kvl::Camera& sky, const Patch* patch);
    // Whether render_view draws the model: inside every plane (sphere, then
    // box corners when the sphere crosses one) and no more than five radii ahead.
    static bool model_in_view(const kvl::Model& model, const kvl::Camera& camera, const kvl::Frustum& planes);

    RadiosityGenerator& owner;
    float scale_x;
    float scale_y;
    kvl::Camera main_camera;

protected:
    void set_up_main_camera(float fov, float near_range, float far_range, float aspect);
    void make_targets(uint32_t width, uint32_t height);
    // Binds the targets, makes the camera current and places it at the patch.
    void begin_view(kvl::RenderDevice& device, const kvl::Vector3& position);
    static void orient(kvl::Camera& camera, const kvl::Matrix4& rotation);

    std::unique_ptr<kvl::SimpleRenderTarget> _colour;
    std::unique_ptr<kvl::SimpleRenderTarget> _depth;
};

class SkyCameraRenderer : public RadiosityGenerator::Renderer {
public:
    SkyCameraRenderer(RadiosityGenerator& owner, float scale, float far_range);
    kvl::Camera sky_camera;
};

class HemicubeRenderer : public SkyCameraRenderer {
public:
    explicit HemicubeRenderer(RadiosityGenerator& owner);
    void render(kvl::RenderDevice& device, const RadiosityGenerator::Patch& patch) override;
    // (0, 0, 1) for normals within 0.1 of (+-1, 0, 0) in every component, else (1, 0, 0).
    static kvl::Vector3 up_vector(const kvl::Vector3& normal);
};

class CubemapRenderer : public SkyCameraRenderer {
public:
    explicit CubemapRenderer(RadiosityGenerator& owner);
    void render(kvl::RenderDevice& device, const RadiosityGenerator::Patch& patch) override;
    // Nothing changes it: the cube map always draws face 0.
    uint32_t face = 0;
};

class HemisphereRenderer : public RadiosityGenerator::Renderer {
public:
    explicit HemisphereRenderer(RadiosityGenerator& owner);
    void set_resolution(int32_t resolution) override;
    void render(kvl::RenderDevice& device, const RadiosityGenerator::Patch& patch) override;
    // (0, 0, 1), or (1, 0, 0) for a normal along z, where (0, 0, 1) gives no view.
    static kvl::Vector3 up_vector(const kvl::Vector3& normal);
};
