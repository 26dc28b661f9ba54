// Patch allocation: every triangle of a receiver is drawn in lightmap space
// with its world positions and normals as vertex data into two float
// targets, which are read back; each covered texel becomes a patch. Tiny
// triangles that fall between texel centres are drawn again, stretched to
// k texels in their narrow direction, in passes k = 1 to 3.
#include "culling/radiosity/radiosity_patch_allocation.h"

#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {
namespace radiosity_patch_allocation_detail {

constexpr uint32_t extra_passes = 3;
constexpr float patch_offset = 2.0f;
constexpr float least_normal_length = 0.0001f;
constexpr float debug_line_length = 10.0f;
const kvl::RelativeViewport whole_target{0.0f, 0.0f, 1.0f, 1.0f};

float fraction(float x) { return x - std::floor(x); }

// One triangle in lightmap space, carrying its world positions and normals.
class MeshTriangle {
public:
    class Geometry : public kvl::GeometryProducer {
    public:
        explicit Geometry(const PatchTriangle& data) : _data(data) {}
        uint32_t update_kind() const override { return kvl::UPDATE_DYNAMIC; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override {
            channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_UV0},
                        {kvl::CT_FLOAT3, kvl::CK_NORMAL}};
            vertex_count = 3;
        }
        // Interleaved, 36 bytes a vertex: lightmap position, world position, world normal.
        void produce(void* destination, uint32_t first, uint32_t count) override {
            auto* out = static_cast<float*>(destination);
            for (uint32_t i = first; i < first + count && i < 3; ++i) {
                std::memcpy(out, &_data.lightmap[i], 12);
                std::memcpy(out + 3, &_data.world[i], 12);
                std::memcpy(out + 6, &_data.normal[i], 12);
                out += 9;
            }
        }

    private:
        const PatchTriangle& _data;
    };

    // No culling, solid, depth written; identity transforms, so the
    // lightmap positions reach the rasteriser as they are.
    class ShaderParameters : public kvl::ShaderParameterSource, public kvl::TransformSP {
    public:
        ShaderParameters() {
            _rasterizer._cull_mode = 0;
            _rasterizer._fill_mode = 2;
            _rasterizer._depth_mode = 2;
            _rasterizer._source_blend = 4;
            _rasterizer._destination_blend = 5;
        }
        kvl::RasterizerSP* rasterizer_source() override { return &_rasterizer; }
        kvl::TransformSP* transform_source() override { return this; }

    private:
        kvl::RasterizerSPConfigurable _rasterizer;
    };

    explicit MeshTriangle(kvl::RenderTemplate* render_template) {
        _atom.primitive_kind = kvl::TRIANGLE_STRIP;
        _atom.render_template = render_template;
        _atom.parameters = &_parameters;
        _atom.geometry = {&_geometry};
        _atom.first_vertex = 0;
        _atom.primitive_count = 1;
    }
    void render(kvl::RenderDevice& device) { device.submit_atom(_atom); }

    PatchTriangle data;

private:
    Geometry _geometry{data};
    ShaderParameters _parameters;
    kvl::RenderAtom _atom;
};

struct MeshView {
    kvl::vertexstream::channel_base positions, normals, uvs;
    std::vector<uint16_t> indices;
};

bool readable(const kvl::vertexstream::channel_base& channel, uint32_t least_floats) {
    const uint32_t floats = channel.type == kvl::CT_FLOAT2 ? 2
                            : channel.type == kvl::CT_FLOAT3 ? 3
                            : channel.type == kvl::CT_FLOAT4 ? 4
                                                             : 0;
    return channel.base && floats >= least_floats;
}

kvl::Vector3 read3(const kvl::vertexstream::channel_base& channel, uint32_t i) {
    float v[3];
    std::memcpy(v, channel.element(i), sizeof v);
    return {v[0], v[1], v[2]};
}

bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The restored device, whichever way allocation ends.
class DeviceScope {
public:
    explicit DeviceScope(kvl::RenderDevice& device) : _device(device) {
        _pass_word = device.user_word();
        _immediate = device.immediate_mode();
        const kvl::RelativeViewport* viewport = device.viewport();
        _viewport = viewport ? *viewport : whole_target;
    }
    ~DeviceScope() {
        _device.set_render_target(0, nullptr);
        _device.set_render_target(1, nullptr);
        _device.set_depth_buffer(nullptr);
        _device.set_immediate_mode(_immediate);
        _device.set_user_word(_pass_word);
        _device.set_viewport(_viewport);
    }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;

private:
    kvl::RenderDevice& _device;
    uint32_t _pass_word = 0;
    bool _immediate = false;
    kvl::RelativeViewport _viewport;
};

} // namespace radiosity_patch_allocation_detail
} // namespace

bool is_texel_covered(const RawImage& coverage, float s, float t) {
    using radiosity_patch_allocation_detail::fraction;
    const uint32_t w = coverage.format.width, h = coverage.format.height;
    if (w == 0 || h == 0 || !std::isfinite(s) || !std::isfinite(t))
        return false;
    const auto column = std::min(uint32_t(std::floor(fraction(s) * float(w - 1))), w - 1);
    const auto row = std::min(uint32_t(std::floor(fraction(-t) * float(h - 1))), h - 1);
    uint32_t texel;
    std::memcpy(&texel, coverage.pixels.data() + (size_t(row) * w + column) * 4, 4);
    return texel != 0;
}

bool compute_patch_triangle(PatchTriangle& triangle, const std::array<kvl::Vector2, 3>& uv, float width,
                            float height, uint32_t pass, const RawImage& coverage) {
    using radiosity_patch_allocation_detail::fraction;
    std::array<float, 3> s, t;
    for (size_t i = 0; i < 3; ++i) {
        s[i] = fraction(std::clamp(uv[i].x, 0.0f, 1.0f));
        t[i] = fraction(std::clamp(-uv[i].y, 0.0f, 1.0f));
    }
    if (pass > 0) {
        const float extent_s = *std::max_element(s.begin(), s.end()) - *std::min_element(s.begin(), s.end());
        const float extent_t = *std::max_element(t.begin(), t.end()) - *std::min_element(t.begin(), t.end());
        // A triangle of no extent in either direction has no size to stretch
        // to: its scale would be infinite and its corners not numbers.
        if (!(extent_s > 0.0f) || !(extent_t > 0.0f))
            return false;
        const auto k = float(pass);
        const float scale_s = float(int32_t(std::floor(extent_s * width))) < k ? k / width / extent_s : 1.0f;
        const float scale_t = float(int32_t(std::floor(extent_t * height))) < k ? k / height / extent_t : 1.0f;
        if (scale_s == 1.0f && scale_t == 1.0f)
            return false;
        const float centre_s = (s[0] + s[1] + s[2]) * 0.33333334f;
        const float centre_t = (t[0] + t[1] + t[2]) * 0.33333334f;
        for (size_t i = 0; i < 3; ++i) {
            s[i] = (s[i] - centre_s) * scale_s + centre_s;
            t[i] = (t[i] - centre_t) * scale_t + centre_t;
        }
        for (size_t i = 0; i < 3; ++i)
            if (is_texel_covered(coverage, s[i], t[i]))
                return false;
    }
    for (size_t i = 0; i < 3; ++i)
        triangle.lightmap[i] = {s[i] * 2.0f - 1.0f, t[i] * 2.0f - 1.0f, 0.0f};
    return true;
}

bool RadiosityGenerator::allocate_patches(StaticModel& model, float width, float height) {
    using namespace radiosity_patch_allocation_detail;
    const kvl::Model* owner = model.live_model("setup_model");
    if (!owner || owner->atoms().empty() || owner->atoms().front().geometry.empty() || !(width >= 1.0f) ||
        !(height >= 1.0f))
        return false;
    const auto w = uint32_t(width), h = uint32_t(height);
    static const kvl::idstring template_name("find_patch_locations");
    const size_t first_patch = _patches.size();
    bool lacking_uvs = false, read_back_failed = false, positions_failed = false, corrupt = false;

    const bool ran = on_device([&](kvl::RenderDevice& device) {
        const kvl::RenderAtom& atom = owner->atoms().front();
        kvl::GeometryAccessor* accessor = device.geometry_accessor(atom.geometry.front(), atom.indices);
        // Ours while it is read: the device may let go of it at its next flush.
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

        const uint32_t uv_key = kvl::CK_UV0 + uint32_t(model.uv_channel);
        const auto described = [accessor](uint32_t key) {
            if (accessor->vertices().has_channel(key))
                return true;
            const kvl::ChannelList& layout = accessor->layout();
            return std::any_of(layout.begin(), layout.end(), [key](const auto& entry) { return entry.key == key; });
        };
        if (!accessor || !accessor->has_vertices() || model.uv_channel < 0 || uv_key > kvl::CK_UV7 ||
            !described(uv_key) || !accessor->require_channel(uv_key)) {
            lacking_uvs = true;
            return;
        }
        MeshView mesh;
        const kvl::vertexstream& vertices = accessor->vertices();
        if (accessor->require_channel(kvl::CK_POSITION))
            mesh.positions = vertices.find_channel(kvl::CK_POSITION);
        if (accessor->require_channel(kvl::CK_NORMAL))
            mesh.normals = vertices.find_channel(kvl::CK_NORMAL);
        mesh.uvs = vertices.find_channel(uv_key);
        if (!readable(mesh.uvs, 2) || !readable(mesh.positions, 3)) {
            lacking_uvs = true;
            return;
        }
        const uint32_t vertex_count = std::min(mesh.positions.count, mesh.uvs.count);
        if (accessor->has_indices()) {
            const kvl::GeometryAccessor::IndexView& view = accessor->indices();
            mesh.indices.assign(view.indices, view.indices + view.count);
        } else {
            for (uint32_t i = 0; i < vertex_count; ++i)
                mesh.indices.push_back(uint16_t(i));
        }
        const bool has_normals = readable(mesh.normals, 3);
        const kvl::Matrix4 world = owner->world_transform();

        kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
        MeshTriangle triangle(templates ? templates->find(template_name) : nullptr);
        kvl::SimpleRenderTarget positions, normals, depth;
        positions.set_description({kvl::A32B32G32R32F, w, h, 16 * w, 0});
        positions.disable_clear = true;
        normals.set_description({kvl::A32B32G32R32F, w, h, 16 * w, 0});
        normals.disable_clear = true;
        depth.set_description({kvl::D24S8, w, h, 4 * w, 0});

        DeviceScope scope(device);
        device.set_user_word(0);
        device.set_depth_buffer(&depth);
        device.set_render_target(0, &positions);
        device.set_render_target(1, &normals);
        device.set_viewport(whole_target);
        device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
        device.set_immediate_mode(true);
        device.begin_scene();

        RawImage& position_image = _images.create_raw_image({kvl::A32B32G32R32F, w, h, 16 * w, 0});
        RawImage& coverage = _images.create_raw_image({kvl::A8R8G8B8, w, h, 4 * w, 0});
        for (uint32_t pass = 0; pass <= extra_passes; ++pass) {
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
                const uint16_t* corner = &mesh.indices[i];
                if (corner[0] >= vertex_count || corner[1] >= vertex_count || corner[2] >= vertex_count)
                    continue;
                std::array<kvl::Vector2, 3> uv;
                for (size_t c = 0; c < 3; ++c) {
                    float st[2];
                    std::memcpy(st, mesh.uvs.element(corner[c]), sizeof st);
                    uv[c] = {st[0] - 0.5f / width, st[1] - 0.5f / height};
                }
                if (!compute_patch_triangle(triangle.data, uv, width, height, pass, coverage))
                    continue;
                for (size_t c = 0; c < 3; ++c) {
                    triangle.data.world[c] = world.transform_point(read3(mesh.positions, corner[c]));
                    triangle.data.normal[c] = has_normals ? world.transform_vector(read3(mesh.normals, corner[c]))
                                                          : kvl::Vector3{0.0f, 0.0f, 0.0f};
                }
                triangle.render(device);
            }
            if (pass != 0)
                continue;
            if (!device.read_texture(position_image.pixels.data(), &positions))
                positions_failed = true;
            const auto* texel = reinterpret_cast<const float*>(position_image.pixels.data());
            for (uint32_t t = 0; t < w * h; ++t, texel += 4)
                if (texel[0] != 0.0f || texel[1] != 0.0f || texel[2] != 0.0f)
                    std::memset(coverage.pixels.data() + size_t(t) * 4, 0xFF, 4);
            dialte_edge_texels(_images, coverage, 1);
        }
        _images.remove_owned_entry(&coverage);
        device.render_layers();
        device.set_immediate_mode(false);

        RawImage& normal_image = _images.create_raw_image({kvl::A32B32G32R32F, w, h, 16 * w, 0});
        if (!device.read_texture(position_image.pixels.data(), &positions) ||
            !device.read_texture(normal_image.pixels.data(), &normals)) {
            read_back_failed = true;
        } else {
            const auto* p = reinterpret_cast<const float*>(position_image.pixels.data());
            const auto* n = reinterpret_cast<const float*>(normal_image.pixels.data());
            kvl::LineSink* lines = _debug_show_sample_points ? kvl::Camera::debug_lines() : nullptr;
            for (uint32_t y = 0; y < h && !corrupt; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t at = (size_t(y) * w + x) * 4;
                    const kvl::Vector3 position{p[at], p[at + 1], p[at + 2]};
                    if (position.x == 0.0f && position.y == 0.0f && position.z == 0.0f)
                        continue;
                    kvl::Vector3 normal{n[at], n[at + 1], n[at + 2]};
                    const float length = normal.length();
                    normal = length < least_normal_length ? kvl::Vector3{0.0f, 0.0f, 0.0f} : normal * (1.0f / length);
                    const kvl::Vector3 placed = position + normal * patch_offset;
                    if (!finite(normal) || !finite(placed)) {
                        corrupt = true;
                        break;
                    }
                    if (lines)
                        lines->add_line(placed, placed + normal * debug_line_length, 0xFFFFFFFF);
                    _patches.push_back({placed, normal, float(x), float(y), 1.0f, &model});
                }
        }
        // Let go however it ended: a failed call keeps nothing in the set.
        _images.remove_owned_entry(&position_image);
        _images.remove_owned_entry(&normal_image);
    });
    if (!ran)
        return false;
    if (lacking_uvs) {
        kvl::log_err << "[RadiosityGenerator] Model is lacking unwrapped uv-coordinate channel." << std::endl;
        return false;
    }
    if (positions_failed)
        kvl::log_err << "[RadiosityGenerator] Failed reading back patch locations. " << std::endl;
    if (read_back_failed) {
        kvl::log_err << "[RadiosityGenerator::allocate_patches] Failed reading back patch locations" << std::endl;
        return false;
    }
    if (corrupt) {
        kvl::log_err << "[RadiosityGenerator] Patch normal/position corruption." << std::endl;
        _patches.resize(first_patch);
        return false;
    }
    return _patches.size() > first_patch;
}
