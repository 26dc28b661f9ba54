// The silhouette bake: per silhouette triangle the detail models drawn from
// the triangle's front into a 512 x 512 target, that view pasted into the
// triangle's place in texture space, then the texture read back, grown and
// written as a 32-bit Targa.
#include "silhouette_bake.h"

#include "application/utility_script_classes.h"
#include "render/image_utility.h"
#include "render/render_interface.h"
#include "render/render_side.h"

#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace silhouette_texturizer_detail {

constexpr uint32_t detail_size = 512;
constexpr float bake_far_range = 10000.0f;
constexpr uint32_t dilation_passes = 4;
const kvl::RelativeViewport whole_target{0.0f, 0.0f, 1.0f, 1.0f};

// The silhouette's mesh in its own space: positions, the texture
// coordinates of the asked channel and the triangles' corners.
struct SilhouetteMesh {
    std::vector<kvl::Vector3> positions;
    std::vector<kvl::Vector2> uvs;
    std::vector<uint16_t> corners;
};

// False when the first atom's geometry lacks the channel; the line is the
// caller's.
bool read_mesh(kvl::RenderDevice& device, kvl::Model& model, int32_t channel, SilhouetteMesh& mesh) {
    if (model.atoms().empty() || model.atoms().front().geometry.empty())
        return false;
    const kvl::RenderAtom& atom = model.atoms().front();
    kvl::GeometryAccessor* accessor = device.geometry_accessor(atom.geometry.front(), atom.indices);
    if (!accessor)
        return false;
    // Ours while it is read: the device may free it at its next flush.
    auto* counted = dynamic_cast<kvl::GeometryAccessorImpl*>(accessor);
    if (counted)
        kvl::AutoPtr::retain(counted);
    struct Release {
        kvl::GeometryAccessorImpl* counted;
        ~Release() {
            if (counted)
                kvl::AutoPtr::release(counted);
        }
    } release{counted};

    // A channel the producer does not describe is not asked for: the
    // accessor would log its own failure.
    const uint32_t uv_key = kvl::CK_UV0 + uint32_t(channel);
    const auto described = [accessor](uint32_t key) {
        if (accessor->vertices().has_channel(key))
            return true;
        const kvl::ChannelList& layout = accessor->layout();
        return std::any_of(layout.begin(), layout.end(), [key](const auto& entry) { return entry.key == key; });
    };
    if (channel < 0 || uv_key > kvl::CK_UV7 || !accessor->has_vertices() || !described(kvl::CK_POSITION) ||
        !described(uv_key) || !accessor->require_channel(kvl::CK_POSITION) || !accessor->require_channel(uv_key))
        return false;
    const kvl::vertexstream& vertices = accessor->vertices();
    const kvl::vertexstream::channel_base positions = vertices.find_channel(kvl::CK_POSITION);
    const kvl::vertexstream::channel_base uvs = vertices.find_channel(uv_key);
    if (positions.type != kvl::CT_FLOAT3 && positions.type != kvl::CT_FLOAT4)
        return false;
    if (uvs.type != kvl::CT_FLOAT2 && uvs.type != kvl::CT_FLOAT3 && uvs.type != kvl::CT_FLOAT4)
        return false;
    const uint32_t count = std::min(positions.count, uvs.count);
    for (uint32_t i = 0; i < count; ++i) {
        float p[3], t[2];
        std::memcpy(p, positions.element(i), sizeof p);
        std::memcpy(t, uvs.element(i), sizeof t);
        mesh.positions.push_back({p[0], p[1], p[2]});
        mesh.uvs.push_back({t[0], t[1]});
    }
    if (accessor->has_indices()) {
        const kvl::GeometryAccessor::IndexView& view = accessor->indices();
        mesh.corners.assign(view.indices, view.indices + view.count);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            mesh.corners.push_back(uint16_t(i));
    }
    return true;
}

// What the bake changes of the device and the render context, put back
// however it ends.
class BakeScope {
public:
    BakeScope(kvl::RenderDevice& device, kvl::RenderLayers& layers) : _device(device) {
        _environment.capture();
        kvl::ModelRenderContext& models = kvl::model_render_context();
        _model_camera = models.camera;
        _rendered_camera = kvl::rendered_camera();
        _layers = device.layers();
        _immediate = device.immediate_mode();
        const kvl::RelativeViewport* viewport = device.viewport();
        _viewport = viewport ? *viewport : whole_target;
        // The bake binds its own targets: its one layer names none, clears
        // nothing and calls nobody back.
        device.set_layers(&layers);
        device.set_immediate_mode(false);
    }
    ~BakeScope() {
        _device.set_render_target(0, nullptr);
        _device.set_depth_buffer(nullptr);
        _device.set_layers(_layers);
        _device.set_immediate_mode(_immediate);
        _device.set_viewport(_viewport);
        kvl::rendered_camera() = _rendered_camera;
        kvl::model_render_context().camera = _model_camera;
        _environment.apply();
    }
    BakeScope(const BakeScope&) = delete;
    BakeScope& operator=(const BakeScope&) = delete;

private:
    kvl::RenderDevice& _device;
    kvl::RenderingEnvironmentState _environment;
    const kvl::Camera* _model_camera = nullptr;
    kvl::RenderedCamera _rendered_camera;
    kvl::RenderLayers* _layers = nullptr;
    bool _immediate = false;
    kvl::RelativeViewport _viewport;
};

void make_current(kvl::RenderDevice& device, kvl::RenderTarget* colour, kvl::RenderTarget* depth) {
    device.set_render_target(0, colour);
    device.set_depth_buffer(depth);
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance()) {
        environment->color_target = colour;
        environment->depth_target = depth;
    }
    device.set_viewport(whole_target);
}

void look_through(kvl::Camera& camera) {
    kvl::rendered_camera() = {camera.world_transform(), camera.view_matrix(), camera.projection_matrix()};
    kvl::model_render_context().camera = &camera;
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance())
        environment->camera = &camera;
}

// Where the view-projection puts the point in the detail target, 0 to 1
// from its top left.
kvl::Vector2 detail_coordinate(const kvl::Matrix4& view_projection, const kvl::Vector3& p) {
    const auto& m = view_projection.m;
    float h[4];
    for (int c = 0; c < 4; ++c)
        h[c] = p.x * m[0][c] + p.y * m[1][c] + p.z * m[2][c] + m[3][c];
    const float w = h[3] != 0.0f ? h[3] : 1.0f;
    return {h[0] / w * 0.5f + 0.5f, -(h[1] / w) * 0.5f + 0.5f};
}

bool write_targa(const std::string& path, const RawImage& image) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    try {
        if (!files)
            throw std::runtime_error("no file system");
        auto* bytes = new kvl::MemoryDataStore();
        kvl::Archive encoded(path, bytes, 0, 0, true);
        if (!kvl::save_targa32(encoded, image.format.width, image.format.height, image.pixels.data()))
            throw std::runtime_error("refused image");
        kvl::write_whole_file(*files, path, bytes->data(), size_t(encoded.size()));
        return true;
    } catch (const std::exception&) {
        kvl::log_err << "[SilhouetteTexturizer] Failed opening file: " << path << " for writing. " << std::endl;
        return false;
    }
}

// One bake's device work, run where the renderer drives its device: the
// unthreaded renderer's main thread or the render thread, the main thread
// waiting meanwhile. What it found goes back in the outcome; the lines and
// the file are the main thread's.
struct BakeJob {
    enum Outcome { NOT_RUN, NO_DEVICE, NO_UV_CHANNEL, READ_BACK_FAILED, READ_BACK };

    RenderInterfaceBase* renderer = nullptr;
    kvl::Model* silhouette = nullptr;
    int32_t width = 0, height = 0, channel = 0;
    float distance = 0.0f;
    const std::vector<kvl::Model*>* details = nullptr;
    bool normal_map = false;
    // Made on the main thread and frozen at every change, so its render copy
    // is current wherever the device reads it.
    kvl::Camera* camera = nullptr;

    Outcome outcome = NOT_RUN;
    ImageManager images;
    RawImage* image = nullptr;

    static void run(void* self) { static_cast<BakeJob*>(self)->render(); }
    void render();
};

void BakeJob::render() {
    kvl::RenderDevice* found = renderer->device();
    if (!found) {
        outcome = NO_DEVICE;
        return;
    }
    kvl::RenderDevice& device = *found;

    kvl::SimpleRenderTarget detail, detail_depth, output;
    detail.set_description({kvl::A8R8G8B8, detail_size, detail_size, detail_size * 4, 0});
    detail_depth.set_description({kvl::D24S8, detail_size, detail_size, 0, 0});
    output.set_description({kvl::A8R8G8B8, uint32_t(width), uint32_t(height), uint32_t(width) * 4, 0});
    silhouette::TexturedTriangle pasted;
    pasted.set_texture(&detail);
    if (kvl::ModelTemplateSource* templates = kvl::model_render_context().templates)
        pasted.set_render_template(templates->find(kvl::idstring("silhouette_texturizer_screenspace")));

    SilhouetteMesh mesh;
    if (!read_mesh(device, *silhouette, channel, mesh)) {
        outcome = NO_UV_CHANNEL;
        return;
    }

    kvl::RenderLayers layers(1);
    layers.front().name = kvl::idstring("silhouette_texturizer");
    {
        BakeScope scope(device, layers);
        silhouette::TechniqueOverride technique(
            kvl::idstring(normal_map ? "silhouette_texturizer_normalmap" : "silhouette_texturizer"));
        const kvl::Matrix4& world = silhouette->world_transform();
        const uint32_t vertex_count = uint32_t(mesh.positions.size());
        bool first = true;
        for (size_t t = 0; t + 2 < mesh.corners.size(); t += 3) {
            const uint16_t* corner = &mesh.corners[t];
            // A triangle naming a vertex the mesh lacks has no place to paste.
            if (corner[0] >= vertex_count || corner[1] >= vertex_count || corner[2] >= vertex_count)
                continue;
            const std::array<kvl::Vector3, 3> p = {world.transform_point(mesh.positions[corner[0]]),
                                                   world.transform_point(mesh.positions[corner[1]]),
                                                   world.transform_point(mesh.positions[corner[2]])};
            const kvl::Vector3 up = silhouette::longest_edge_direction(p[0], p[1], p[2]);
            const kvl::Vector3 normal = kvl::normalized_or_zero(kvl::cross(p[1] - p[0], p[2] - p[0]));
            const kvl::Vector3 centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
            silhouette::fit_orthographic(*camera, centre + normal * distance, centre, up, p);
            look_through(*camera);

            make_current(device, &detail, &detail_depth);
            device.begin_scene();
            device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
            for (kvl::Model* model : *details)
                if (model)
                    model->render(device);
            device.render_layers();

            make_current(device, &output, nullptr);
            device.begin_scene();
            if (first)
                device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
            first = false;
            const kvl::Matrix4 view_projection = camera->view_matrix() * camera->projection_matrix();
            for (uint32_t i = 0; i < 3; ++i) {
                const kvl::Vector2& uv = mesh.uvs[corner[i]];
                const kvl::Vector2 at = silhouette::texture_space_position(uv.x, uv.y);
                const kvl::Vector2 seen = detail_coordinate(view_projection, p[i]);
                pasted.set_vertex(i, {at.x, at.y, 0.0f, seen.x, seen.y});
            }
            pasted.render(device);
            device.render_layers();
        }
    }

    // The read-back fails whole: nothing is written then.
    image = &images.create_raw_image({kvl::A8R8G8B8, uint32_t(width), uint32_t(height), 0, 0});
    outcome = device.read_texture(image->pixels.data(), &output) ? READ_BACK : READ_BACK_FAILED;
}

} // namespace silhouette_texturizer_detail
} // namespace

SilhouetteTexturizer::SilhouetteTexturizer(RenderInterfaceBase* renderer) : _renderer(renderer) {
    // Models keep an atom list per technique that has a merger: the bake's
    // techniques draw every atom on its own.
    kvl::register_atom_merger(kvl::idstring("silhouette_texturizer"), &kvl::never_merge_atoms);
    kvl::register_atom_merger(kvl::idstring("silhouette_texturizer_normalmap"), &kvl::never_merge_atoms);
}

bool SilhouetteTexturizer::bake(const std::string& path, kvl::Model& silhouette, int32_t width, int32_t height,
                                int32_t channel, float distance, const std::vector<kvl::Model*>& details,
                                bool normal_map) {
    using namespace silhouette_texturizer_detail;
    if (!_renderer || width <= 0 || height <= 0)
        return false;
    silhouette.apply_controllers();

    kvl::Camera camera;
    camera.set_immediate(true);
    camera.set_projection_type(kvl::idstring("orthographic"));
    camera.set_far_range(bake_far_range);

    BakeJob job;
    job.renderer = _renderer;
    job.silhouette = &silhouette;
    job.width = width;
    job.height = height;
    job.channel = channel;
    job.distance = distance;
    job.details = &details;
    job.normal_map = normal_map;
    job.camera = &camera;
    // Under the threaded renderer the models draw from their render copies,
    // brought up to date before the bake runs.
    run_on_render_side(*_renderer, &BakeJob::run, &job);

    switch (job.outcome) {
    case BakeJob::READ_BACK:
        break;
    case BakeJob::NO_UV_CHANNEL:
        kvl::log_err << "[SilhouetteTexturizer] Silhouette model is lacking uv channel: " << channel << std::endl;
        return false;
    case BakeJob::READ_BACK_FAILED:
        kvl::log_err << "[SilhouetteTexturizer] Failed transfering render target to cpu." << std::endl;
        return false;
    case BakeJob::NOT_RUN:
    case BakeJob::NO_DEVICE:
        return false;
    }
    dialte_edge_texels(job.images, *job.image, dilation_passes);
    return write_targa(path, *job.image);
}
