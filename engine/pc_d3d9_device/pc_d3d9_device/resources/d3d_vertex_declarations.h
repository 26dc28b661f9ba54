#pragma once
// The Direct3D vertex declarations of atoms' streams: one declaration per distinct
// element list, shared by every atom whose streams produce that list. The map holds one
// reference on each; a vertex buffer that leads a stream set holds its own.
#include "platform/d3d9/d3d9.h"

#include <map>
#include <vector>

namespace kvl::wd3d {

class D3DVertexBuffer;

using D3DVertexElements = std::vector<d3d9::D3DVERTEXELEMENT9>;

// Element by element, each element by stream, offset, type, method, usage and usage
// index; a list that is a prefix of a longer one comes first.
struct D3DVertexElementsLess {
    bool operator()(const D3DVertexElements& a, const D3DVertexElements& b) const;
};

class D3DVertexDeclarationMap {
public:
    D3DVertexDeclarationMap() = default;
    ~D3DVertexDeclarationMap() { release_all(); }
    D3DVertexDeclarationMap(const D3DVertexDeclarationMap&) = delete;
    D3DVertexDeclarationMap& operator=(const D3DVertexDeclarationMap&) = delete;

    // The declaration of an equal list, else a new one entered under a copy of the list.
    // A failed creation enters null for the list and answers null.
    d3d9::IDirect3DVertexDeclaration9* find(d3d9::IDirect3DDevice9& device, const D3DVertexElements& elements);
    // Every declaration released (device close).
    void release_all();
    size_t size() const { return _declarations.size(); }

private:
    std::map<D3DVertexElements, d3d9::IDirect3DVertexDeclaration9*, D3DVertexElementsLess> _declarations;
};

// The buffer takes a reference on the declaration and gives back the one it held.
void hold_vertex_declaration(D3DVertexBuffer& buffer, d3d9::IDirect3DVertexDeclaration9* declaration);

} // namespace kvl::wd3d
