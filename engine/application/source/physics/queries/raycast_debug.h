#pragma once
// The application's debug flags and the engine's line objects that ray casts
// draw into; both absent outside a running application.
namespace kvl {
class LineObject3D;
}

// The flag's value; false without an application.
bool raycast_debug_flag(const char* name);
// The engine's shared line object of that index, or null.
kvl::LineObject3D* raycast_line_object(int index);
// The current object of the engine's timed pair, or null.
kvl::LineObject3D* raycast_timed_lines();
