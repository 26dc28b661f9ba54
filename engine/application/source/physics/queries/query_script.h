#pragma once
// The ray casts and body searches of the script classes "World" and "Unit".
#include "korvelx/script/binding/script_reference.h"

class Unit;
class World;

void register_world_query_methods(kvl::script::ClassBinding<World>& binding);
void register_unit_query_methods(kvl::script::ClassBinding<Unit>& binding);
