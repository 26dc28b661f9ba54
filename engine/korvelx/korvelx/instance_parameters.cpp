#include "korvelx/instance_parameters.h"

namespace kvl::atombatcher {

namespace {
template <class T>
void empty_instance_value_arrays(InstanceParameters::ValueList<T>& list) {
    for (auto& entry : list)
        entry.second.resize(0);
}
} // namespace

void InstanceParameters::clear_vector_values() { empty_instance_value_arrays(_vectors); }
void InstanceParameters::clear_matrix_values() { empty_instance_value_arrays(_matrices); }
void InstanceParameters::clear_float_values() { empty_instance_value_arrays(_floats); }

void InstanceParameters::clear_values() {
    clear_vector_values();
    clear_matrix_values();
    clear_float_values();
}

} // namespace kvl::atombatcher
