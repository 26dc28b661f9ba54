#include "korvelx/drawing/billboard_producer.h"

#include "korvelx/geometry/primitive_type.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <atomic>

namespace kvl {

namespace {
std::atomic<uint32_t> g_billboard_frame_bytes{0};

const char* const billboard_kind_names[] = {
    "BillboardGroup_Viewpoint",    "BillboardGroup_AxialZ",        "BillboardGroup_AxialLocked",
    "BillboardGroup_AxialFacing",  "BillboardGroup_ScreenAligned", "BillboardGroup_CustomAligned",
};

bool is_billboard_source_key(uint32_t key) { return key > 39 && key < 50; }
} // namespace

const Matrix4& ScreenAlignedBillboardTransform::projection() {
    static const Matrix4 screen = [] {
        Matrix4 m;
        m.m[0][0] = 1.0f;
        m.m[1][1] = -1.0f;
        m.m[2][2] = 0.0f;
        m.m[3][3] = 1.0f;
        return m;
    }();
    return screen;
}

idstring BillboardProducer::kind_name(uint32_t kind) {
    return idstring(billboard_kind_names[kind < 5 ? kind : 5]);
}

uint32_t BillboardProducer::frame_bytes() { return g_billboard_frame_bytes.load(std::memory_order_relaxed); }
void BillboardProducer::reset_frame_bytes() { g_billboard_frame_bytes.store(0, std::memory_order_relaxed); }

BillboardProducer::BillboardProducer(const Settings& settings, const vertexstream* source, bool bump)
    : _settings(settings), _name(kind_name(settings.kind)), _source(source), _bump(bump), _geometry(*this),
      _indices(*this), _shader_parameters(*this) {
    _atom.geometry = &_geometry;
    _atom.indices = &_indices;
    _atom.shader_parameters = &_shader_parameters;
    _atom.template_name = settings.template_name;
}

uint32_t BillboardProducer::source_count() const {
    if (!_source || _source->channels().empty())
        return 0;
    return _source->channels().front().count;
}

uint32_t BillboardProducer::capped_count() const {
    const uint32_t count = source_count();
    if (!is_trail())
        return count < MAX_BILLBOARDS ? count : MAX_BILLBOARDS;
    // A trail of fewer than two points has no segment.
    if (_settings._trail_length < 2)
        return 0;
    const uint32_t length = static_cast<uint32_t>(_settings._trail_length);
    const uint64_t segments = uint64_t(count / length) * (length - 1);
    if (segments > MAX_BILLBOARDS)
        return MAX_BILLBOARDS - (MAX_BILLBOARDS % (length - 1));
    return static_cast<uint32_t>(segments);
}

ChannelList BillboardProducer::output_layout() const {
    ChannelList layout;
    if (_source)
        for (const vertexstream::channel_base& channel : _source->channels())
            if (!is_billboard_source_key(channel.key))
                layout.push_back({channel.type, channel.key});
    layout.push_back({CT_FLOAT3, CK_POSITION});
    layout.push_back({CT_FLOAT2, CK_UV0});
    if (_bump) {
        layout.push_back({CT_FLOAT3, CK_BINORMAL});
        layout.push_back({CT_FLOAT3, CK_TANGENT});
    }
    return layout;
}

void BillboardProducer::update(RenderList& render_list, const RenderTemplateSet& templates) {
    if (source_count() == 0)
        return;
    if (is_trail() && _settings._trail_length < 2) {
        if (!_warned_trail_length) {
            _warned_trail_length = true;
            log_err << "[BillboardProducer] Trail length below 2, discarding render" << std::endl;
        }
        return;
    }
    const uint32_t count = capped_count();
    if (count == MAX_BILLBOARDS)
        log_err << "[BillboardProducer] Geometry in stream exceeds or tangents max vertices, discarding all above "
                << count << std::endl;
    const uint64_t per_billboard = 4ull * vertex_size(output_layout()) + 12;
    const uint64_t bytes = per_billboard * count;
    uint32_t before = g_billboard_frame_bytes.load(std::memory_order_relaxed);
    for (;;) {
        if (bytes + before > FRAME_BYTE_CAP) {
            log_err << "[BillboardProducer] Producing geometry would exceed output cap, discarding render" << std::endl;
            return;
        }
        if (g_billboard_frame_bytes.compare_exchange_weak(before, before + static_cast<uint32_t>(bytes),
                                                          std::memory_order_relaxed))
            break;
    }
    _atom.primitive_count = 2 * count;
    _atom.vertex_count = 4 * count;
    _atom.refresh_template(templates);
    render_list.push_back(&_atom);
}

void BillboardProducer::Geometry::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = _owner.output_layout();
    vertex_count = 4 * _owner.capped_count();
}

void BillboardProducer::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    (void)first;
    const uint32_t source_size = 4 * _owner.capped_count();
    KVL_CHECK_MSG(vertices == source_size, "Case of incomplete produce not handled, expected " +
                                               std::to_string(source_size) + ", got " + std::to_string(vertices));
    const vertexstream output(_owner.output_layout(), destination, vertices);
    BillboardGenerationArgs args;
    args.source = _owner._source;
    args.destination = &output;
    args.vertices = vertices;
    args.kind = _owner._settings.kind;
    args.trail = _owner.is_trail();
    args.camera_facing = args.kind == TrailCameraFacing;
    args._trail_length = _owner._settings._trail_length;
    args.camera = rendered_camera().world;
    args.fade = _owner._settings.fade;
    args.bump = _owner._bump;
    if (args.trail)
        generate_trails(args);
    else
        generate_billboards(args);
}

void BillboardProducer::Indices::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = TRIANGLE_LIST;
    index_count = 6 * _owner.capped_count();
}

void BillboardProducer::Indices::produce(uint16_t* destination, uint32_t first, uint32_t count) {
    static constexpr uint16_t quad[6] = {0, 2, 1, 2, 3, 1};
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t index = first + j;
        destination[j] = static_cast<uint16_t>(4 * (index / 6) + quad[index % 6]);
    }
}

BillboardProducer::ShaderParameters::ShaderParameters(BillboardProducer& owner)
    : _owner(owner),
      _transform(owner._settings.kind == ScreenAligned ? static_cast<TransformSP*>(new ScreenAlignedBillboardTransform)
                                                       : static_cast<TransformSP*>(new TransformSP3D)) {}

CustomSP* BillboardProducer::ShaderParameters::custom_sp(uint32_t i) const {
    const std::vector<CustomSP*>& sources = _owner._settings.custom_sources;
    return i < sources.size() ? sources[i] : nullptr;
}

uint32_t BillboardProducer::ShaderParameters::depth_mode() { return _owner._settings.kind != ScreenAligned ? 1 : 0; }
uint32_t BillboardProducer::ShaderParameters::source_blend() { return _owner._settings.rasterizer_settings[0]; }
uint32_t BillboardProducer::ShaderParameters::destination_blend() { return _owner._settings.rasterizer_settings[1]; }

} // namespace kvl
