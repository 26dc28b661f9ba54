#include "decals/decal_producer.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/render/render_device.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cstring>

namespace decal_producer_detail {

kvl::idstring vertex_color_textured() {
    static const kvl::idstring name("VertexColorTextured");
    return name;
}

kvl::Vector3 unit_or_zero(const kvl::Vector3& v) { return kvl::normalized_or_zero(v); }

// The directions in which u and v grow over a triangle of edges e1 and e2.
void texture_directions(const kvl::Vector3& e1, const kvl::Vector3& e2, float du1, float dv1, float du2, float dv2,
                        kvl::Vector3& u_direction, kvl::Vector3& v_direction) {
    const float det = du1 * dv2 - du2 * dv1;
    if (det != 0.0f) {
        u_direction = (e1 * dv2 - e2 * dv1) / det;
        v_direction = (e2 * du1 - e1 * du2) / det;
    } else {
        u_direction = du1 != 0.0f ? e1 / du1 : du2 != 0.0f ? e2 / du2 : kvl::Vector3();
        v_direction = dv1 != 0.0f ? e1 / dv1 : dv2 != 0.0f ? e2 / dv2 : kvl::Vector3();
    }
    u_direction = unit_or_zero(u_direction);
    v_direction = unit_or_zero(v_direction);
}

#pragma pack(push, 1)
struct FilledVertex {
    kvl::Vector3 position;
    uint32_t colour;
    float u, v;
    kvl::Vector3 normal;
    kvl::Vector3 v_direction;
    kvl::Vector3 u_direction;
};
#pragma pack(pop)
static_assert(sizeof(FilledVertex) == DecalProducer::VERTEX_SIZE);

} // namespace decal_producer_detail

using namespace decal_producer_detail;

DecalTextureAnimationPlayer::DecalTextureAnimationPlayer(std::shared_ptr<const kvl::TextureAnimationFrames> frames)
    : _frames(std::move(frames)) {}

void DecalTextureAnimationPlayer::update() {
    if (_stopped || !_frames || _frames->frames.empty())
        return;
    const uint32_t frame_count = static_cast<uint32_t>(_frames->frames.size());
    if (_restart) {
        _index = 0;
        _restart = false;
    } else {
        ++_index;
    }
    if (_index >= frame_count) {
        if (_frames->repeat) {
            _index = 0;
        } else {
            // The last frame stays.
            _stopped = true;
            _index = frame_count - 1;
        }
    }
    _transform = _frames->frames[_index].transform;
}

DecalProducer::ShaderParameters::ShaderParameters() {
    _cull_mode = 0;
    _fill_mode = 2;
    _depth_mode = 1;
    _source_blend = 4;
    _destination_blend = 5;
}

const kvl::Matrix4& DecalProducer::ShaderParameters::view() { return kvl::rendered_camera().view; }

const kvl::Matrix4& DecalProducer::ShaderParameters::projection() { return kvl::rendered_camera().projection; }

DecalRecord& DecalRing::push_back() {
    if (_count == _slots.size()) {
        std::vector<DecalRecord> grown(_count + 1);
        for (uint32_t k = 0; k < _count; ++k)
            grown[k] = std::move((*this)[k]);
        _slots.swap(grown);
        _start = 0;
    }
    ++_count;
    DecalRecord& record = newest();
    record = DecalRecord();
    return record;
}

void DecalRing::pop_back() {
    newest() = DecalRecord();
    --_count;
}

void DecalRing::erase(uint32_t k) {
    if (k == 0) {
        // The oldest goes most often (expiry, the pool's hard limit).
        (*this)[0] = DecalRecord();
        _start = (_start + 1) % static_cast<uint32_t>(_slots.size());
        --_count;
        return;
    }
    for (uint32_t m = k; m + 1 < _count; ++m)
        (*this)[m] = std::move((*this)[m + 1]);
    pop_back();
}

void DecalRing::clear() {
    for (uint32_t k = 0; k < _count; ++k)
        (*this)[k] = DecalRecord();
    _count = 0;
    _start = 0;
}

DecalProducer::DecalProducer(DecalPool& pool, kvl::idstring type_name, float minimum_distance)
    : _pool(&pool), _minimum_distance(minimum_distance), _type_name(type_name) {
    _render_side = kvl::RenderStateObject::threaded_rendering() ? &_render : &_main;
    _geometry_data.owner_word = 2;
    _geometry_data.primitive_kind = kvl::TRIANGLE_LIST;
    if (kvl::ModelTemplateSource* templates = kvl::model_render_context().templates)
        _geometry_data.render_template = templates->find(vertex_color_textured());
    _geometry_data.geometry = {&geometry_producer()};
    _geometry_data.parameters = &_shader_parameters;
}

DecalProducer::~DecalProducer() {
    try {
        clear();
    } catch (const kvl::ErrorWithCStack& error) {
        kvl::log_err << "[DecalProducer] " << error.what() << std::endl;
    }
}

bool DecalProducer::far_enough(const kvl::Vector3& position) const {
    const float limit = _minimum_distance * _minimum_distance;
    for (uint32_t k = 0; k < _main.count(); ++k)
        if ((_main[k].position - position).lensqr() < limit)
            return false;
    return true;
}

uint32_t DecalProducer::open(kvl::Object3D* attached, const DecalVariationRecord& variation,
                             const kvl::Vector3& position) {
    _variation = variation;
    _current_attached = attached;
    const float now = current_time();
    DecalRecord& decal = _main.push_back();
    decal.fade_start = now + variation.life;
    decal.fade_end = decal.fade_start + variation.fade_duration;
    decal.colour = variation.colour;
    decal.fade = 0x1000000u;
    decal.attached = attached;
    decal.position = position;
    decal.texture_offset = variation.texture_offset;
    decal.texture_scale = variation.texture_scale;
    decal.atlas = variation.texture_offset != kvl::Vector3() || variation.texture_scale != kvl::Vector3(1, 1, 1);
    if (std::shared_ptr<const kvl::TextureAnimationFrames> frames = variation.texture_animation.lock())
        decal.player = std::make_shared<DecalTextureAnimationPlayer>(std::move(frames));
    _triangles_before = triangle_count(_main);
    return _triangles_before;
}

void DecalProducer::collect(DecalTexturedTriangle& triangle) {
    if (_main.count() == 0)
        return;
    _main.newest().triangles.push_back(triangle);
    if (_current_attached && _show_decals.on())
        draw_edges(triangle, _current_attached->world_transform(), 0xFF00FFFFu);
}

void DecalProducer::draw_edges(const DecalTexturedTriangle& triangle, const kvl::Matrix4& transform,
                               uint32_t colour) {
    kvl::LineObject3D* lines = raycast_line_object(0);
    if (!lines)
        return;
    for (int k = 0; k < 3; ++k)
        lines->add_line(transform.transform_point(triangle.v[k].position),
                        transform.transform_point(triangle.v[(k + 1) % 3].position), colour);
}

uint32_t DecalProducer::close() {
    _current_attached = nullptr;
    if (_main.count() == 0)
        return 0;
    DecalRecord& decal = _main.newest();
    if (decal.triangles.empty()) {
        _main.pop_back();
        return 0;
    }
    const int32_t bytes = BYTES_PER_TRIANGLE * static_cast<int32_t>(decal.triangles.size());
    decal.id = _pool->add(this, bytes, bytes);
    decal.registered = true;
    schedule_render_state(FREEZE_DECALS);
    return triangle_count(_main) - _triangles_before;
}

void DecalProducer::abandon() {
    _current_attached = nullptr;
    if (_main.count() > 0)
        _main.pop_back();
}

void DecalProducer::release(uint32_t k) {
    const uint32_t id = _main[k].id;
    const bool registered = _main[k].registered;
    _main.erase(k);
    if (registered)
        _pool->remove(id);
}

void DecalProducer::remove_by_id(uint32_t id) {
    if (_main.count() == 0 || _main[0].id != id)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Pool tried to remove unknown id");
    release(0);
    schedule_render_state(FREEZE_DECALS);
}

void DecalProducer::remove_decals_on(const kvl::Object3D* object) {
    bool removed = false;
    for (uint32_t k = 0; k < _main.count();) {
        if (_main[k].attached == object) {
            release(k);
            removed = true;
        } else {
            ++k;
        }
    }
    if (removed)
        schedule_render_state(FREEZE_DECALS);
}

void DecalProducer::clear() {
    while (_main.count() > 0)
        release(_main.count() - 1);
    _pending_fades = 0;
    schedule_render_state(FREEZE_DECALS);
}

void DecalProducer::update() {
    _has_decals = false;
    apply_controllers();
    const float now = current_time();
    bool changed = false;
    for (uint32_t k = 0; k < _main.count();) {
        _has_decals = true;
        DecalRecord& decal = _main[k];
        if (decal.player)
            decal.player->update();
        if (now > decal.fade_end) {
            release(k);
            changed = true;
            continue;
        }
        if (now > decal.fade_start) {
            const float left = (decal.fade_end - now) * 256.0f / (decal.fade_end - decal.fade_start);
            decal.fade = static_cast<uint32_t>(left) << 16;
            changed = true;
        } else if (_pending_fades > 0) {
            --_pending_fades;
            const float duration = decal.fade_end - decal.fade_start;
            decal.fade_start = now;
            decal.fade_end = now + duration;
        }
        ++k;
    }
    _pending_fades = 0;
    if (changed)
        schedule_render_state(FREEZE_DECALS);
}

void DecalProducer::freeze(uint32_t flags) {
    kvl::DynamicObject3D::freeze(flags);
    if (flags & FREEZE_DECALS)
        _render = _main;
}

uint32_t DecalProducer::triangle_count(const DecalRing& ring) const {
    uint32_t triangles = 0;
    for (uint32_t k = 0; k < ring.count(); ++k)
        triangles += static_cast<uint32_t>(ring[k].triangles.size());
    return triangles;
}

void DecalProducer::render(kvl::RenderDevice& device) {
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    if (!_template_name.empty() && templates && templates->generation() != _template_generation) {
        _geometry_data.render_template = templates->find(_template_name);
        if (!_geometry_data.render_template)
            kvl::log_err << "[DecalProducer] Could not find render template " << _template_name << std::endl;
        _template_generation = templates->generation();
    }
    if (_show_geometry.on()) {
        for (uint32_t k = 0; k < _render_side->count(); ++k) {
            const DecalRecord& decal = (*_render_side)[k];
            const kvl::Matrix4& transform =
                decal.attached ? decal.attached->render_world_transform() : kvl::Matrix4::identity();
            for (const DecalTexturedTriangle& triangle : decal.triangles)
                draw_edges(triangle, transform, 0xFFFFFFFFu);
        }
    }
    _geometry_data.primitive_count = triangle_count(*_render_side);
    _geometry_data.vertex_count = _geometry_data.primitive_count * 3;
    if (_geometry_data.primitive_count != 0 && _geometry_data.render_template)
        device.submit_atom(_geometry_data);
}

void DecalProducer::describe_vertices(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION},   {kvl::CT_COLOR32, kvl::CK_COLOR0},
                {kvl::CT_FLOAT2, kvl::CK_UV0},        {kvl::CT_FLOAT3_ALT, kvl::CK_NORMAL},
                {kvl::CT_FLOAT3_ALT, kvl::CK_BINORMAL}, {kvl::CT_FLOAT3_ALT, kvl::CK_TANGENT}};
    vertex_count = triangle_count(*_render_side) * 3;
}

void DecalProducer::write_vertices(void* destination, uint32_t first, uint32_t vertices) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const uint32_t end = first + vertices;
    uint32_t index = 0;
    const DecalRing& ring = *_render_side;
    for (uint32_t k = 0; k < ring.count() && index < end; ++k) {
        const DecalRecord& decal = ring[k];
        const uint32_t alpha = decal.colour >> 24;
        const uint32_t colour = (decal.colour & 0xFFFFFFu) | (((alpha * decal.fade) >> 24) << 24);
        for (const DecalTexturedTriangle& triangle : decal.triangles) {
            if (index + 3 <= first) {
                index += 3;
                continue;
            }
            FilledVertex filled[3];
            for (int c = 0; c < 3; ++c) {
                const DecalTexturedVertex& in = triangle.v[c];
                filled[c].position =
                    decal.attached ? decal.attached->render_world_transform().transform_point(in.position) : in.position;
                filled[c].colour = colour;
                if (decal.player) {
                    const kvl::Vector3 uv = decal.player->transform().transform_point(in.uvw);
                    filled[c].u = uv.x;
                    filled[c].v = uv.y;
                } else if (decal.atlas) {
                    filled[c].u = in.uvw.x * decal.texture_scale.x + decal.texture_offset.x;
                    filled[c].v = in.uvw.y * decal.texture_scale.y + decal.texture_offset.y;
                } else {
                    filled[c].u = in.uvw.x;
                    filled[c].v = in.uvw.y;
                }
            }
            const kvl::Vector3 e1 = filled[1].position - filled[0].position;
            const kvl::Vector3 e2 = filled[2].position - filled[0].position;
            const kvl::Vector3 normal = unit_or_zero(kvl::cross(e1, e2));
            kvl::Vector3 u_direction, v_direction;
            texture_directions(e1, e2, filled[1].u - filled[0].u, filled[1].v - filled[0].v,
                               filled[2].u - filled[0].u, filled[2].v - filled[0].v, u_direction, v_direction);
            for (int c = 0; c < 3; ++c, ++index) {
                filled[c].normal = normal;
                filled[c].u_direction = u_direction;
                filled[c].v_direction = v_direction;
                if (index >= first && index < end) {
                    std::memcpy(out, &filled[c], sizeof(FilledVertex));
                    out += sizeof(FilledVertex);
                }
            }
        }
    }
}
