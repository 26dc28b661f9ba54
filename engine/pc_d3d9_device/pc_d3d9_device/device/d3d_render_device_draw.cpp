// Frame drawing: atoms submitted during a scene are queued in every layer their shader
// has passes for; render_layers binds each layer's targets, clears, sorts its queue and
// draws it pass by pass. Immediate mode draws a submitted atom at once.
#include "pc_d3d9_device/device/d3d_default_rasterizer.h"
#include "pc_d3d9_device/shaders/d3d_layer_sort.h"
#include "pc_d3d9_device/shaders/d3d_pass_application.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_target_double_buffer_cache.h"
#include "pc_d3d9_device/shaders/d3d_shader_data.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/materials/instance_sp.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/utility/error.h"

namespace kvl::wd3d {

using namespace d3d9;

namespace {

constexpr uint32_t draw_primitive_kind_count = 6;

// Vertices or indices that n primitives of the kind use.
D3DPRIMITIVETYPE draw_primitive_type(uint32_t kind) { return D3DPRIMITIVETYPE(D3DPT_POINTLIST + kind); }

RenderingEnvironment* draw_environment() { return RenderingEnvironment::instance(); }

} // namespace

void D3DRenderDevice::submit_indexed_atom(const RenderAtom& atom) { submit(&atom, true); }

void D3DRenderDevice::submit_atom(const RenderAtom& atom) { submit(&atom, false); }

void D3DRenderDevice::submit(const RenderAtom* atom, bool indexed) {
    if (!atom)
        throw_check_failure("D3DDevice", 442, "ra != 0", "Render atom is <null>");
    if (!atom->render_template || atom->primitive_count == 0)
        return;
    if (_immediate_mode) {
        draw_atom(*atom, indexed, -1);
        return;
    }
    const D3DShader* shader = atom_shader(*atom);
    if (!shader || !_layers)
        return;
    for (RenderLayer& layer : *_layers)
        if (shader->pass_count(layer.name) > 0)
            layer.queue.push_back({atom, indexed});
}

D3DShader* D3DRenderDevice::atom_shader(const RenderAtom& atom) {
    if (!atom.render_template)
        return nullptr;
    const RenderingEnvironment* environment = draw_environment();
    const int32_t technique = environment ? environment->technique_index : 0;
    // A technique the database lacks (-1) has no entry: nothing is drawn for it.
    const auto& entries = atom.render_template->entries();
    if (technique < 0 || size_t(technique) >= entries.size())
        return nullptr;
    return _shader_manager.shader(entries[size_t(technique)].second);
}

void D3DRenderDevice::draw_layers() {
    RenderingEnvironment* environment = draw_environment();
    RenderTarget* colour_target = environment ? environment->color_target : nullptr;
    RenderTarget* depth_target = environment ? environment->depth_target : nullptr;
    set_render_target(0, colour_target);
    set_depth_buffer(depth_target);
    if (!_layers)
        return;
    static const idstring max_resolves("win32_max_resolves");
    for (size_t index = 0; index < _layers->size(); ++index) {
        RenderLayer& layer = (*_layers)[index];
        if (!layer.queue.empty() || layer.clear_flags != 0) {
            for (size_t j = 0; j < layer.color_targets.size(); ++j)
                set_render_target(uint32_t(j), layer.color_targets[j]);
            if (layer.depth_target)
                set_depth_buffer(layer.depth_target);
            if (layer.clear_flags != 0)
                clear(layer.clear_flags);
            sort_layer_queue(layer.queue, layer.sort_mode);
            bool limited = false;
            for (const auto& [name, value] : layer.parameters)
                if (name == max_resolves) {
                    D3DRenderTargetDoubleBufferCache::instance().set_resolve_limit(value);
                    limited = true;
                }
            for (const RenderLayer::QueuedAtom& entry : layer.queue)
                draw_atom(*entry.atom, entry.indexed, int32_t(index));
            if (limited)
                D3DRenderTargetDoubleBufferCache::instance().set_resolve_limit(-1);
            layer.queue.clear();
            if (layer.depth_target)
                set_depth_buffer(depth_target);
            if (!layer.color_targets.empty()) {
                set_render_target(0, colour_target);
                for (uint32_t j = 1; j < _caps.NumSimultaneousRTs; ++j)
                    set_render_target(j, nullptr);
            }
        }
        if (!_skip_layer_callbacks)
            for (RenderLayer::Callback* callback : layer.callbacks)
                callback->after_draw(*this);
    }
}

void D3DRenderDevice::draw_atom(const RenderAtom& atom, bool indexed, int32_t layer_index) {
    const D3DShader* shader = atom_shader(atom);
    if (!shader || !_layers || atom.primitive_kind >= draw_primitive_kind_count)
        return;
    auto draw_in_layer = [&](const RenderLayer& layer) {
        const uint32_t passes = shader->pass_count(layer.name);
        for (uint32_t pass = 0; pass < passes; ++pass) {
            if (!prepare_pass(atom, *shader, pass, layer))
                continue;
            if (indexed) {
                draw_indexed(atom);
            } else {
                const StreamBase base = bind_streams(atom, 0);
                _device->DrawPrimitive(draw_primitive_type(atom.primitive_kind), base.base_vertex,
                                       atom.primitive_count);
            }
        }
    };
    if (layer_index < 0) {
        for (const RenderLayer& layer : *_layers)
            draw_in_layer(layer);
    } else if (size_t(layer_index) < _layers->size()) {
        draw_in_layer((*_layers)[size_t(layer_index)]);
    }
}

bool D3DRenderDevice::prepare_pass(const RenderAtom& atom, const D3DShader& shader, uint32_t pass,
                                   const RenderLayer& layer) {
    const bool binds = atom.render_template->bind_shader_parameters();
    if (!binds && _bound.rasterizer_states) {
        // A pass that binds nothing must not draw with the last gui object's depth,
        // culling and blending: the start-up states come back and the pass queues
        // its own on top of them again.
        restore_rasterizer_states();
        _bound.rasterizer_states = false;
        _bound.pass = nullptr;
        _bound.pixel_shader_object = nullptr;
    }
    IDirect3DVertexDeclaration9* declaration = _resources.vertex_declaration(atom.geometry);
    if (!apply_shader_pass(*this, atom.parameters, shader, pass, layer.name, declaration))
        return false;
    if (binds) {
        apply_rasterizer_states(atom.parameters);
        _bound.rasterizer_states = true;
    }
    flush_pass_states(*this);
    return true;
}

void D3DRenderDevice::restore_rasterizer_states() {
    static constexpr D3DRENDERSTATETYPE states[] = {
        D3DRS_CULLMODE,         D3DRS_ZENABLE,       D3DRS_ZFUNC,    D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE,
        D3DRS_BLENDOP,          D3DRS_SRCBLEND,      D3DRS_DESTBLEND, D3DRS_STENCILENABLE, D3DRS_COLORWRITEENABLE,
        D3DRS_ALPHATESTENABLE, D3DRS_ADAPTIVETESS_X, D3DRS_ADAPTIVETESS_Z, D3DRS_ADAPTIVETESS_W};
    for (D3DRENDERSTATETYPE state : states)
        _shadow.set_render_state(state, D3DStateShadow::render_state_default(state));
    if (!_wireframe)
        _shadow.set_render_state(D3DRS_FILLMODE, D3DStateShadow::render_state_default(D3DRS_FILLMODE));
    for (D3DSAMPLERSTATETYPE type : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
        _shadow.set_sampler_state(0, type, D3DStateShadow::sampler_state_default(type));
}

void D3DRenderDevice::apply_rasterizer_states(ShaderParameterSource* source) {
    RasterizerSP* rasterizer = source ? source->rasterizer_source() : nullptr;
    if (!rasterizer)
        rasterizer = &DefaultRasterizerSP::instance();
    _shadow.set_render_state(D3DRS_CULLMODE, d3d_cull_mode(rasterizer->cull_mode()));
    if (!_wireframe)
        _shadow.set_render_state(D3DRS_FILLMODE, d3d_fill_mode(rasterizer->fill_mode()));
    const uint32_t depth = rasterizer->depth_mode();
    if (depth != 0) {
        _shadow.set_render_state(D3DRS_ZENABLE, D3DZB_TRUE);
        _shadow.set_render_state(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        _shadow.set_render_state(D3DRS_ZWRITEENABLE, depth != 1 ? 1u : 0u);
    } else {
        _shadow.set_render_state(D3DRS_ZENABLE, D3DZB_FALSE);
    }
    const uint32_t source_blend = rasterizer->source_blend();
    const uint32_t destination_blend = rasterizer->destination_blend();
    if (source_blend != 1 || destination_blend != 0) {
        _shadow.set_render_state(D3DRS_ALPHABLENDENABLE, 1u);
        _shadow.set_render_state(D3DRS_BLENDOP, d3d_blend_operation(rasterizer->blend_operation()));
        _shadow.set_render_state(D3DRS_SRCBLEND, d3d_blend_factor(source_blend));
        _shadow.set_render_state(D3DRS_DESTBLEND, d3d_blend_factor(destination_blend));
    } else {
        _shadow.set_render_state(D3DRS_ALPHABLENDENABLE, 0u);
    }
    const uint32_t wrap = rasterizer->texture_wrap(0);
    _shadow.set_sampler_state(0, D3DSAMP_ADDRESSU, (wrap & 1) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    _shadow.set_sampler_state(0, D3DSAMP_ADDRESSV, (wrap & 2) ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    _shadow.set_render_state(D3DRS_STENCILENABLE, 0u);
    _shadow.set_render_state(D3DRS_COLORWRITEENABLE, 15);
    _shadow.set_render_state(D3DRS_ALPHATESTENABLE, 0u);
    _shadow.set_render_state(D3DRS_ADAPTIVETESS_X, 0);
    _shadow.set_render_state(D3DRS_ADAPTIVETESS_Z, 0);
    _shadow.set_render_state(D3DRS_ADAPTIVETESS_W, 0);
}

D3DRenderDevice::StreamBase D3DRenderDevice::bind_streams(const RenderAtom& atom, uint32_t vertex_count) {
    StreamBase base{atom.first_vertex, false};
    for (size_t stream = 0; stream < atom.geometry.size(); ++stream) {
        GeometryProducer* producer = atom.geometry[stream];
        if (!producer)
            continue;
        if (producer->update_kind() == UPDATE_DYNAMIC) {
            if (!_dynamic_vertex_ring)
                break;
            const uint32_t count =
                vertex_count != 0
                    ? vertex_count
                    : static_cast<uint32_t>(kvl::indices_for_primitives(atom.primitive_kind, atom.primitive_count));
            const D3DDynamicVertexRing::Written written =
                _dynamic_vertex_ring->write(_frame_number, *producer, atom.first_vertex, count);
            _device->SetStreamSource(0, _dynamic_vertex_ring->buffer(), 0, written.stride);
            // The ring holds the vertices from first_vertex on at its base: indexed draws
            // need that offset even when the base is 0.
            base = {written.base_vertex, true};
            break;
        }
        D3DVertexBuffer& buffer = _resources.geometry().load_geometry(*producer);
        _device->SetStreamSource(UINT(stream), buffer.buffer(), 0, buffer.stride());
    }

    InstanceSP* instances = atom.parameters ? atom.parameters->instance_source() : nullptr;
    uint32_t frequencies[2] = {1, 1};
    if (instances) {
        frequencies[0] = instances->instance_count() | D3DSTREAMSOURCE_INDEXEDDATA;
        frequencies[1] = instances->instance_step() | D3DSTREAMSOURCE_INSTANCEDATA;
    }
    for (UINT stream = 0; stream < 2; ++stream)
        if (_bound.stream_frequencies[stream] != frequencies[stream]) {
            _device->SetStreamSourceFreq(stream, frequencies[stream]);
            _bound.stream_frequencies[stream] = frequencies[stream];
        }
    return base;
}

void D3DRenderDevice::draw_indexed(const RenderAtom& atom) {
    const StreamBase base = bind_streams(atom, atom.vertex_count);
    // Indices count from the producer's first vertex; ring vertices sit at the ring's base.
    const INT base_index = base.from_ring ? INT(base.base_vertex) - INT(atom.first_vertex) : 0;
    IndexProducer* indices = atom.indices;
    if (!indices)
        return;
    const uint32_t index_count =
        static_cast<uint32_t>(kvl::indices_for_primitives(atom.primitive_kind, atom.primitive_count));
    UINT start_index = atom.first_index;
    if (indices->update_kind() == UPDATE_DYNAMIC) {
        if (!_dynamic_index_ring)
            return;
        start_index = _dynamic_index_ring->write(_frame_number, *indices, atom.first_index, index_count);
        _device->SetIndices(_dynamic_index_ring->buffer());
    } else {
        _device->SetIndices(_resources.geometry().load_indices(*indices).buffer());
    }
    _device->DrawIndexedPrimitive(draw_primitive_type(atom.primitive_kind), base_index, atom.first_vertex,
                                  atom.vertex_count, start_index, atom.primitive_count);
}

} // namespace kvl::wd3d
