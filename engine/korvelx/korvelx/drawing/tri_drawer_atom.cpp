#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/render_device.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/drawing/tri_drawer.h"
#include "korvelx/drawing/tri_drawer_check.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/texture_channels.h"

#include <cstring>

namespace kvl {

TriDrawerAtom::ShaderParameters::ShaderParameters(TriDrawerAtom* owner) : _owner(owner) {
    _fill_mode = 2;
    _depth_mode = 2;
    _source_blend = 4;
    _destination_blend = 5;
    _texture_wrap = 0;
}

namespace {

const Camera* tri_drawer_camera() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment ? environment->camera : nullptr;
}

const Matrix4& tri_drawer_flat_projection() {
    static const Matrix4 matrix = [] {
        Matrix4 m = Matrix4::identity();
        m.m[2][2] = 0.0f;
        return m;
    }();
    return matrix;
}

} // namespace

Texture* TriDrawerAtom::ShaderParameters::texture(uint32_t channel) {
    CustomSP* custom = custom_source();
    if (!custom || channel >= TEXTURE_CHANNEL_COUNT)
        return nullptr;
    return const_cast<Texture*>(custom->texture(texture_channels()[channel]));
}

const Matrix4& TriDrawerAtom::ShaderParameters::view() {
    if (_owner->_if.render().settings.screen_space)
        return Matrix4::identity();
    const Camera* camera = tri_drawer_camera();
    return camera ? camera->render_view() : rendered_camera().view;
}

const Matrix4& TriDrawerAtom::ShaderParameters::projection() {
    if (_owner->_if.render().settings.screen_space)
        return tri_drawer_flat_projection();
    const Camera* camera = tri_drawer_camera();
    return camera ? camera->render_projection() : rendered_camera().projection;
}

TriDrawerAtom::TriDrawerAtom(const TriDrawerSettings& settings, float lifetime) : _parameters(this) {
    _atom.parameters = &_parameters;
    _atom.geometry = {this};
    reset(settings, lifetime);
}

void TriDrawerAtom::reset(const TriDrawerSettings& settings, float lifetime) {
    _atom.instance_key = idstring("TriDrawerAtom");
    _atom.atom_word = 1;
    _atom.primitive_kind = 3;
    _atom.first_vertex = 0;
    _atom.primitive_count = 0;
    _atom.render_template = nullptr;
    _if.main() = Interface();
    _if.main().settings = settings;
    _if.schedule_render_state(0);
    _lifetime = lifetime;
}

void TriDrawerAtom::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT3, CK_POSITION}, {CT_COLOR32, CK_COLOR0}, {CT_FLOAT2, CK_UV0}};
    vertex_count = 3 * _atom.primitive_count;
}

void TriDrawerAtom::produce(void* destination, uint32_t first, uint32_t vertices) {
    const std::vector<TriDrawerVertex>& list = _if.render().vertices;
    if (first >= list.size())
        return;
    const size_t count = std::min<size_t>(vertices, list.size() - first);
    std::memcpy(destination, list.data() + first, count * sizeof(TriDrawerVertex));
}

void TriDrawerAtom::draw(RenderDevice& device) {
    const Interface& side = _if.render();
    if (ModelTemplateSource* templates = model_render_context().templates) {
        if (!_template_looked_up || templates->generation() != _template_generation) {
            idstring name = side.settings.template_name;
            if (name == idstring())
                name = idstring(side.settings.custom_source ? "OverlayVertexColorTextured" : "OverlayVertexColor");
            _template = templates->find(name);
            _template_generation = templates->generation();
            _template_looked_up = true;
        }
    }
    _parameters._depth_mode = side.settings.rasterizer[0];
    _parameters._source_blend = side.settings.rasterizer[1];
    _parameters._destination_blend = side.settings.rasterizer[2];
    _parameters._texture_wrap = side.settings.rasterizer[3];
    _atom.primitive_count = static_cast<uint32_t>(side.vertices.size() / 3);
    _atom.render_template = _template;
    if (_atom.primitive_count != 0)
        device.submit_atom(_atom);
}

void TriDrawerAtom::add_vertex(const TriDrawerVertex& vertex) {
    KVL_TRIDRAWER_CHECK(_drawing > 0, "");
    if (_accepting)
        _if.main().vertices.push_back(vertex);
}

void TriDrawerAtom::publish() {
    _if.schedule_render_state(0);
    if (threaded_rendering())
        schedule_render_state(0);
    else
        increment_version();
}

TriDrawerAtom::Primitive::Primitive(TriDrawerAtom& atom) : _atom(atom), _start(atom._if.main().vertices.size()) {
    ++_atom._drawing;
}

void TriDrawerAtom::Primitive::finish() {
    _finished = true;
    --_atom._drawing;
    std::vector<TriDrawerVertex>& vertices = _atom._if.main().vertices;
    if (vertices.size() >= VERTEX_LIMIT) {
        // Refused whole, so that the atom stays usable.
        vertices.resize(_start);
        _atom.publish();
        throw_check_failure("tridrawer", __LINE__, "_if.main().vertices.size() < 0xffff", "Too many vertrices");
    }
    _atom.publish();
}

TriDrawerAtom::Primitive::~Primitive() {
    if (_finished)
        return;
    // Left by a failure that is travelling on: never throw from here.
    --_atom._drawing;
    _atom._if.main().vertices.resize(_start);
    _atom.publish();
}

} // namespace kvl
