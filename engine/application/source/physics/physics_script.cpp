// The script class "Physics".
#include "physics/physics.h"

#include "korvelx/script/binding/method_stub.h"

void Physics::register_script_methods(kvl::script::ClassBinding<Physics>& binding) {
    binding.method<&Physics::has_hardware>("has_hardware");
}
