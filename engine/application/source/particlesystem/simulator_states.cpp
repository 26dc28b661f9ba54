#include "particlesystem/simulator_states.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap.h"

#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace effects_tng {

int32_t value_type_from_name(const std::string& name) {
    if (name == "float")
        return VALUE_FLOAT;
    if (name == "kvl::Vector2")
        return VALUE_VECTOR2;
    if (name == "vec4")
        return VALUE_VEC4;
    return VALUE_INT;
}

bool VariableLookup::has(kvl::idstring name) const {
    for (const Entry& entry : _entries)
        if (entry.first == name)
            return true;
    return false;
}

const VariableLookup::OffsetType& VariableLookup::at(kvl::idstring name) const {
    for (const Entry& entry : _entries)
        if (entry.first == name)
            return entry.second;
    KVL_CHECK_MSG(false, "Failure finding effect variable name " + name.to_string());
    return _entries.front().second;
}

namespace {
uint32_t effect_variable_width(int32_t type) {
    switch (type) {
    case VALUE_VECTOR2:
        return 8;
    case VALUE_VEC4:
        return 16;
    default:
        return 4;
    }
}
} // namespace

void SimulatorStateRegistry::add_simulator_state(kvl::idstring simulator_name, const void* initial, size_t size,
                                                 const VariableLookup& variables) {
    // The setters write whole values inside the simulator's block, vec4 with an aligned store.
    for (const VariableLookup::Entry& variable : variables.entries()) {
        const uint32_t offset = variable.second.first;
        const int32_t type = variable.second.second;
        KVL_CHECK_MSG(type >= VALUE_INT && type <= VALUE_VEC4 && size_t(offset) + effect_variable_width(type) <= size &&
                          (type != VALUE_VEC4 || offset % 16 == 0),
                      "Effect variable " + variable.first.to_string() + " lies outside its simulator state");
    }
    _default_block.resize((_default_block.size() + 15) / 16 * 16, 0);
    _defs.push_back(SimulatorStateDef{simulator_name, static_cast<uint32_t>(_default_block.size()), variables});
    const auto* bytes = static_cast<const unsigned char*>(initial);
    _default_block.insert(_default_block.end(), bytes, bytes + size);
}

const SimulatorStateDef* SimulatorStateRegistry::find(kvl::idstring simulator_name) const {
    for (const SimulatorStateDef& def : _defs)
        if (def.simulator_name == simulator_name)
            return &def;
    return nullptr;
}

SimulatorStates::~SimulatorStates() {
    // The operator delete that pairs with allocate_aligned at the heap's own alignment.
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
    ::operator delete(_data);
}

SimulatorStates::SimulatorStates(SimulatorStates&& other) noexcept
    : _data(other._data), _size(other._size), _defs(other._defs) {
    other._data = nullptr;
    other._size = 0;
}

SimulatorStates& SimulatorStates::operator=(SimulatorStates&& other) noexcept {
    if (this != &other) {
        std::swap(_data, other._data);
        std::swap(_size, other._size);
        std::swap(_defs, other._defs);
    }
    return *this;
}

SimulatorStates SimulatorStates::copy(const SimulatorStateRegistry& registry) {
    SimulatorStates states;
    states._defs = &registry.simulator_state_defs();
    const std::vector<unsigned char>& block = registry.default_block();
    if (block.empty())
        return states;
    states._data = static_cast<unsigned char*>(kvl::allocate_aligned(block.size(), 16));
    states._size = block.size();
    std::memcpy(states._data, block.data(), block.size());
    return states;
}

void* SimulatorStateRef::variable_address(kvl::idstring name, int32_t type) const {
    KVL_CHECK_MSG(_it->_lookup.has(name), "Failure finding effect variable name " + name.to_string());
    const VariableLookup::OffsetType& offset_type = _it->_lookup.at(name);
    KVL_CHECK_MSG(offset_type.second == type, "Mismatching types for effect variable " + name.to_string());
    return _data + _it->offset + offset_type.first;
}

void SimulatorStateRef::set_int(kvl::idstring name, int32_t value) {
    std::memcpy(variable_address(name, VALUE_INT), &value, sizeof value);
}

void SimulatorStateRef::set_float(kvl::idstring name, float value) {
    std::memcpy(variable_address(name, VALUE_FLOAT), &value, sizeof value);
}

void SimulatorStateRef::set_vector2(kvl::idstring name, const kvl::Vector2& value) {
    const float xy[2] = {value.x, value.y};
    std::memcpy(variable_address(name, VALUE_VECTOR2), xy, sizeof xy);
}

void SimulatorStateRef::set_vec4(kvl::idstring name, const Vec4& value) {
    _mm_store_ps(static_cast<float*>(variable_address(name, VALUE_VEC4)), _mm_load_ps(&value.x));
}

} // namespace effects_tng
