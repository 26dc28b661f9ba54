#pragma once
// The physical-effect methods of the script class "World".
#include "korvelx/script/binding/script_reference.h"

class World;

void register_physic_effect_methods(kvl::script::ClassBinding<World>& binding);
