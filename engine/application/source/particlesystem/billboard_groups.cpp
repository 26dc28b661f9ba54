#include "particlesystem/billboard_groups.h"

#include "render/texture_cache.h"

#include "korvelx/render/render_device.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>

namespace effects_tng {

namespace {

// Device blend factors, counted from "zero".
constexpr uint32_t BLEND_ONE = 1;
constexpr uint32_t BLEND_SOURCE_ALPHA = 4;
constexpr uint32_t BLEND_INVERSE_SOURCE_ALPHA = 5;

void add_texture_references(const kvl::BillboardConfig& config) {
    TextureCache* cache = TextureCache::instance();
    for (kvl::Texture* texture : config.textures)
        if (texture && cache)
            cache->add_reference(texture);
}

void release_texture_references(const kvl::BillboardConfig& config) {
    TextureCache* cache = TextureCache::instance();
    for (kvl::Texture* texture : config.textures)
        if (texture && cache)
            cache->release(texture);
}

// Every channel of the stream over data, count vertices each.
void point_stream(kvl::vertexstream& stream, const kvl::ChannelList& channels, unsigned char* data, uint32_t count) {
    stream = kvl::vertexstream(channels, data, count);
}

} // namespace

kvl::BillboardProducer::Settings producer_settings(const kvl::BillboardConfig& config) {
    kvl::BillboardProducer::Settings settings;
    settings.kind = static_cast<uint32_t>(config.billboard_type);
    settings.template_name = config.render_template;
    if (config.option > 0)
        settings._trail_length = config.option;
    if (std::all_of(config.float_options.begin(), config.float_options.end(), [](float f) { return f >= 0.0f; }))
        settings.fade = config.float_options;
    switch (config.blend_mode) {
    case 1:
        settings.rasterizer_settings = {BLEND_ONE, BLEND_INVERSE_SOURCE_ALPHA};
        break;
    case 2:
        settings.rasterizer_settings = {BLEND_SOURCE_ALPHA, BLEND_ONE};
        break;
    case 3:
        settings.rasterizer_settings = {BLEND_ONE, BLEND_ONE};
        break;
    default:
        settings.rasterizer_settings = {BLEND_SOURCE_ALPHA, BLEND_INVERSE_SOURCE_ALPHA};
        break;
    }
    return settings;
}

// ------------------------------------------------------------ BillboardGroup

BillboardGroup::BillboardGroup(BillboardGroups& owner, const kvl::BillboardConfig& config)
    : _owner(owner), _config(config) {
    const kvl::ChannelList channels = config.channel_list();
    // The producer draws from the buffer not being written.
    _producer = std::make_unique<kvl::BillboardProducer>(producer_settings(config), &_render_stream, false);
    for (const kvl::ChannelDecl& channel : channels)
        _vertex_size += kvl::channel_type_size(channel.type);
    point_stream(_streams[0], channels, nullptr, 0);
    point_stream(_streams[1], channels, nullptr, 0);
    _render_stream = _streams[(owner.buffer_index() + 1) % 2];
}

int32_t BillboardGroup::reserve(int32_t n) {
    _ranges.push_back({_count, -1});
    _count += n;
    return static_cast<int32_t>(_ranges.size()) - 1;
}

BillboardRange& BillboardGroup::range(int32_t i) {
    if (!(i >= 0 && i < static_cast<int>(_ranges.size())))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "i >= 0 && i < (int)_ranges.size()", "");
    return _ranges[static_cast<size_t>(i)];
}

const kvl::vertexstream& BillboardGroup::writing_stream() const { return _streams[_owner.buffer_index()]; }

// ----------------------------------------------------------- BillboardGroups

BillboardGroups::~BillboardGroups() {
    // Every user unrefs before the groups go; what is left is freed here.
    for (BillboardGroup* group : _groups)
        delete group;
}

BillboardGroup& BillboardGroups::ref(const kvl::BillboardConfig& config) {
    BillboardGroup* found = nullptr;
    for (BillboardGroup* group : _groups)
        if (group->_config.equals(config)) {
            found = group;
            break;
        }
    add_texture_references(config);
    if (found) {
        ++found->_references;
        return *found;
    }
    auto* group = new BillboardGroup(*this, config);
    _groups.push_back(group);
    group->_references = 1;
    return *group;
}

void BillboardGroups::unref(const kvl::BillboardConfig& config) {
    const auto it = std::find_if(_groups.begin(), _groups.end(),
                                 [&](const BillboardGroup* group) { return group->_config.equals(config); });
    BillboardGroup* nc_producer_ref = it == _groups.end() ? nullptr : *it;
    KVL_CHECK_MSG(nc_producer_ref != 0, "unref on billboard producer that did not exist");
    if (nc_producer_ref->_references-- == 1)
        _groups.erase(it);
    release_texture_references(config);
    if (nc_producer_ref->_references == 0)
        delete nc_producer_ref;
}

void BillboardGroups::prepare() {
    const int b = _buffer;
    for (BillboardGroup* group : _groups) {
        const size_t needed = static_cast<size_t>(group->_vertex_size) * static_cast<size_t>(group->_count);
        std::vector<unsigned char>& bytes = group->_bytes[b];
        if (bytes.size() == needed)
            continue;
        bytes.resize(needed);
        point_stream(group->_streams[b], group->_config.channel_list(), bytes.empty() ? nullptr : bytes.data(),
                     static_cast<uint32_t>(group->_count));
    }
}

void BillboardGroups::finish() {
    const int b = _buffer;
    for (BillboardGroup* group : _groups) {
        std::vector<unsigned char>& bytes = group->_bytes[b];
        if (bytes.empty() || group->_ranges.empty())
            continue;
        const size_t v = group->_vertex_size;
        const std::vector<BillboardRange>& ranges = group->_ranges;
        // A visualizer that never stored its count, or stored more than it
        // reserved, would have the packing move bytes it does not own.
        for (size_t i = 0; i < ranges.size(); ++i) {
            const int32_t reserved =
                (i + 1 < ranges.size() ? ranges[i + 1].first : group->_count) - ranges[i].first;
            const int32_t written = ranges[i].written;
            KVL_CHECK_MSG(written >= 0 && written <= reserved,
                          "Billboard range written count outside what was reserved");
        }
        unsigned char* d = bytes.data();
        unsigned char* w = d;
        for (size_t i = 0; i + 1 < ranges.size(); ++i) {
            w += static_cast<size_t>(ranges[i].written) * v;
            unsigned char* s = d + static_cast<size_t>(ranges[i + 1].first) * v;
            if (s != w)
                std::memmove(w, s, static_cast<size_t>(ranges[i + 1].written) * v);
        }
        const uint32_t total = static_cast<uint32_t>((w - d) / static_cast<ptrdiff_t>(v)) +
                               static_cast<uint32_t>(ranges.back().written);
        point_stream(group->_streams[b], group->_config.channel_list(), d, total);
    }
}

void BillboardGroups::flip() {
    for (BillboardGroup* group : _groups) {
        group->_render_stream = group->_streams[_buffer];
        group->_count = 0;
        group->_ranges.clear();
    }
    _buffer = (_buffer + 1) % 2;
}

kvl::Texture* BillboardGroup::Parameters::texture(uint32_t channel) {
    const std::vector<kvl::Texture*>& textures = _group._config.textures;
    return channel < textures.size() ? textures[channel] : nullptr;
}

void BillboardGroups::render(kvl::RenderDevice& device) {
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    for (BillboardGroup* group : _groups) {
        kvl::BillboardProducer& producer = *group->_producer;
        kvl::RenderList list;
        producer.update(list, kvl::RenderTemplateSet{});
        if (list.empty())
            continue;
        kvl::RenderAtom& atom = group->_atom;
        atom.geometry = {&producer.geometry()};
        atom.indices = &producer.indices();
        atom.parameters = &group->_parameters;
        atom.primitive_kind = 3;
        atom.primitive_count = list.front()->primitive_count;
        atom.vertex_count = list.front()->vertex_count;
        atom.render_template = templates ? templates->find(group->_config.render_template) : nullptr;
        device.submit_indexed_atom(atom);
    }
}

} // namespace effects_tng
