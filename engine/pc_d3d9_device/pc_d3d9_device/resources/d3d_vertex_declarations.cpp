#include "pc_d3d9_device/resources/d3d_vertex_declarations.h"

#include "pc_d3d9_device/shaders/d3d_declaration_usage.h"
#include "pc_d3d9_device/resources/d3d_geometry_cache.h"
#include "pc_d3d9_device/resources/d3d_resource_manager.h"
#include "pc_d3d9_device/resources/d3d_vertex_buffer.h"

#include "korvelx/geometry/geometry_producer.h"

#include <algorithm>
#include <tuple>

namespace kvl::wd3d {

using namespace d3d9;

bool D3DVertexElementsLess::operator()(const D3DVertexElements& a, const D3DVertexElements& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const D3DVERTEXELEMENT9& x, const D3DVERTEXELEMENT9& y) {
                                            return std::tie(x.Stream, x.Offset, x.Type, x.Method, x.Usage,
                                                            x.UsageIndex) < std::tie(y.Stream, y.Offset, y.Type,
                                                                                     y.Method, y.Usage, y.UsageIndex);
                                        });
}

IDirect3DVertexDeclaration9* D3DVertexDeclarationMap::find(IDirect3DDevice9& device,
                                                           const D3DVertexElements& elements) {
    const auto found = _declarations.find(elements);
    if (found != _declarations.end())
        return found->second;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device.CreateVertexDeclaration(elements.data(), &declaration)))
        declaration = nullptr;
    _declarations.emplace(elements, declaration);
    return declaration;
}

void D3DVertexDeclarationMap::release_all() {
    for (auto& [elements, declaration] : _declarations)
        if (declaration)
            declaration->Release();
    _declarations.clear();
}

void hold_vertex_declaration(D3DVertexBuffer& buffer, IDirect3DVertexDeclaration9* declaration) {
    if (buffer.vertex_declaration == declaration)
        return;
    if (declaration)
        declaration->AddRef();
    if (buffer.vertex_declaration)
        buffer.vertex_declaration->Release();
    buffer.vertex_declaration = declaration;
}

IDirect3DVertexDeclaration9* D3DResourceManager::find_declaration(const D3DVertexElements& elements) {
    return _declarations.find(_geometry.device(), elements);
}

IDirect3DVertexDeclaration9* D3DResourceManager::vertex_declaration(const std::vector<GeometryProducer*>& geometry) {
    if (geometry.empty() || !geometry.front())
        return nullptr;
    D3DVertexBuffer& first = _geometry.vertex_buffer_entry(*geometry.front());
    if (first.vertex_declaration && first.declaration_version == geometry.front()->version())
        return first.vertex_declaration;

    const D3DVertexCompressor* compressor = _geometry.compressor();
    D3DVertexElements elements;
    for (size_t stream = 0; stream < geometry.size(); ++stream) {
        GeometryProducer* producer = geometry[stream];
        if (!producer)
            continue;
        ChannelList channels;
        uint32_t vertex_count = 0;
        producer->describe(channels, vertex_count);
        D3DVertexBuffer& buffer = _geometry.vertex_buffer_entry(*producer);
        buffer.set_declarations(channels);
        buffer.declaration_version = producer->version();

        // Offsets follow the layout the buffer stores: compressed channels take their
        // compressed size, dynamic producers are never compressed.
        const bool compressed = compressor && producer->update_kind() != UPDATE_DYNAMIC;
        const ChannelList stored = compressed ? compressor->stored_layout(channels) : channels;
        uint32_t offset = 0;
        for (size_t i = 0; i < channels.size(); ++i) {
            const D3DDeclarationUsage usage = declaration_usage(channels[i].key);
            if (usage.declared) {
                const D3DDECLTYPE type =
                    compressed ? compressor->stored_type(channels[i]) : default_declaration_type(channels[i].type);
                elements.push_back({WORD(stream), WORD(offset), BYTE(type), BYTE(D3DDECLMETHOD_DEFAULT),
                                    BYTE(usage.usage), usage.usage_index});
            }
            offset += channel_type_size(stored[i].type);
        }
    }
    elements.push_back(D3DDECL_END());

    IDirect3DVertexDeclaration9* declaration = find_declaration(elements);
    for (GeometryProducer* producer : geometry)
        if (producer)
            hold_vertex_declaration(_geometry.vertex_buffer_entry(*producer), declaration);
    return declaration;
}

} // namespace kvl::wd3d
