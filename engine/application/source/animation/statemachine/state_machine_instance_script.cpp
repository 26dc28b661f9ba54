// The script class "StateMachineInstance": "get_modifier" hands scripts the
// unit's instance of a modifier, as an object of its own class.
#include "animation/modifier.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/script/binding/method_stub.h"

void animation::StateMachineInstance::register_script_methods(
    kvl::script::ClassBinding<StateMachineInstance>& binding) {
    binding.method<&StateMachineInstance::get_modifier>("get_modifier");
}
