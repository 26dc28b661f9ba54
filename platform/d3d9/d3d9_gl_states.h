#pragma once
// Direct3D state values in GL's terms. Each answers 0 for a value it does not know,
// except the blend factors and stencil operations, where GL_ZERO is 0: they answer
// gl_unknown.
#include "platform/d3d9/d3d9_values.h"

namespace d3d9::gl {

constexpr unsigned gl_unknown = ~0u;

unsigned gl_blend_factor(DWORD blend, bool alpha);
unsigned gl_blend_equation(DWORD op);
unsigned gl_compare(DWORD function);
unsigned gl_stencil_op(DWORD op);
unsigned gl_primitive(DWORD type);
// Vertices (or indices) a draw of count primitives reads.
unsigned vertex_count(DWORD type, unsigned primitive_count);
unsigned gl_address(DWORD address);
unsigned gl_min_filter(DWORD min_filter, DWORD mip_filter);
unsigned gl_mag_filter(DWORD mag_filter);

} // namespace d3d9::gl
