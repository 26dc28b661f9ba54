#pragma once
// Simulator states: the small blocks of run-time state that some simulators
// keep per atom instance, and the effect variables (named, typed fields of a
// block) that scripts read and set. An atom mold gathers the blocks into one
// default block, each simulator's part on a 16-byte boundary; every instance
// starts with an aligned copy of it.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector2.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace effects_tng {

// The value types of effect variables.
enum ValueType : int32_t {
    VALUE_INT = 0,
    VALUE_FLOAT = 1,
    VALUE_VECTOR2 = 2,
    VALUE_VEC4 = 3,
};

// "int", "float", "kvl::Vector2", "vec4"; any other text gives 0.
int32_t value_type_from_name(const std::string& name);

// Four floats on a 16-byte boundary.
struct alignas(16) Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// A simulator's variables in declaration order: name, then (offset within
// the simulator's block, value type). Searched linearly; a handful at most.
class VariableLookup {
public:
    using OffsetType = std::pair<uint32_t, int32_t>;
    using Entry = std::pair<kvl::idstring, OffsetType>;

    VariableLookup() = default;
    VariableLookup(std::initializer_list<Entry> entries) : _entries(entries) {}

    void add(kvl::idstring name, uint32_t offset, int32_t type) { _entries.push_back({name, {offset, type}}); }
    bool has(kvl::idstring name) const;
    // Checked by the caller with has().
    const OffsetType& at(kvl::idstring name) const;
    const std::vector<Entry>& entries() const { return _entries; }

private:
    std::vector<Entry> _entries;
};

struct SimulatorStateDef {
    // The simulator's "name" parameter; empty when it has none.
    kvl::idstring simulator_name;
    // Of the simulator's block in the state block; a multiple of 16.
    uint32_t offset = 0;
    VariableLookup _lookup;
};

// The atom mold's registry: the default state block and one definition per
// stateful simulator, both in declaration order.
class SimulatorStateRegistry {
public:
    // Pads the block with zeros to a multiple of 16 bytes, files the
    // definition at that offset and appends the simulator's initial bytes.
    void add_simulator_state(kvl::idstring simulator_name, const void* initial, size_t size,
                             const VariableLookup& variables);

    // The first definition of that simulator name, or null: several
    // simulators of one name shadow each other.
    const SimulatorStateDef* find(kvl::idstring simulator_name) const;

    // Its storage comes from operator new, 16-byte aligned like every heap block.
    std::vector<unsigned char>& default_block() { return _default_block; }
    const std::vector<unsigned char>& default_block() const { return _default_block; }
    const std::vector<SimulatorStateDef>& simulator_state_defs() const { return _defs; }

private:
    std::vector<unsigned char> _default_block;
    std::vector<SimulatorStateDef> _defs;
};

// An atom instance's own copy of the default block, 16-byte aligned; no
// memory at all for an empty block.
class SimulatorStates {
public:
    SimulatorStates() = default;
    ~SimulatorStates();
    SimulatorStates(SimulatorStates&& other) noexcept;
    SimulatorStates& operator=(SimulatorStates&& other) noexcept;
    SimulatorStates(const SimulatorStates&) = delete;
    SimulatorStates& operator=(const SimulatorStates&) = delete;

    static SimulatorStates copy(const SimulatorStateRegistry& registry);

    unsigned char* data() const { return _data; }
    size_t size() const { return _size; }
    const std::vector<SimulatorStateDef>* defs() const { return _defs; }

private:
    unsigned char* _data = nullptr;
    size_t _size = 0;
    const std::vector<SimulatorStateDef>* _defs = nullptr;
};

// One simulator's variables in one block (an instance's or the mold's
// default). Every access checks the name and the type first and writes
// nothing when either fails.
class SimulatorStateRef {
public:
    SimulatorStateRef(unsigned char* data, const SimulatorStateDef& definition) : _data(data), _it(&definition) {}

    void set_int(kvl::idstring name, int32_t value);
    void set_float(kvl::idstring name, float value);
    void set_vector2(kvl::idstring name, const kvl::Vector2& value);
    // One aligned 16-byte store.
    void set_vec4(kvl::idstring name, const Vec4& value);
    // The variable's address: data + the simulator's offset + the variable's.
    void* variable_address(kvl::idstring name, int32_t type) const;

private:
    unsigned char* _data;
    const SimulatorStateDef* _it;
};

} // namespace effects_tng
