// The script class "RadiosityGenerator".
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/script/binding/method_stub.h"

void RadiosityGenerator::register_script_methods(kvl::script::ClassBinding<RadiosityGenerator>& binding) {
    (void)binding;
}
