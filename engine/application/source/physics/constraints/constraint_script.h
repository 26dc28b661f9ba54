#pragma once
// The constraint methods of the script class "Unit", each served by the
// unit's scene model.
#include "korvelx/script/binding/script_reference.h"

class Unit;

void register_unit_constraint_methods(kvl::script::ClassBinding<Unit>& binding);
