#pragma once
// The variable binder of a vertex or pixel shader object. Compiled once from the shader's
// constant table into one entry per constant that knows where its value comes from (the
// built-in names, "ref_" item variables, "GLOBAL_" global variables, material texture
// channels, the device's named textures); before each draw `apply` writes every constant,
// or binds every sampler, for the drawn item's parameter source. All name analysis
// happens in `compile`; drawing only walks the entries.
#include "korvelx/collections/idstring.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;

// Cuts the decimal digits at the end of the name and answers their value; -1, with the
// name unchanged, when it does not end in a digit. A name made only of digits throws
// std::out_of_range "invalid string position".
int32_t split_trailing_index(std::string& name);

class D3DVariableBinder {
public:
    struct Entry;
    // Writes the entry's constant (or binds its sampler) for the binder's current source.
    using BindFunction = void (*)(D3DVariableBinder& binder, const Entry& entry);

    struct Entry {
        Entry* next = nullptr;
        BindFunction bind = nullptr;
        // As the bind function expects: a light number, a texture-channel number or a
        // texture.
        intptr_t parameter = 0;
        // The variable of a "ref_" or "GLOBAL_" constant, interned.
        idstring variable;
        // The constant's first register; for samplers the sampler number.
        uint32_t register_index = 0;
        // 1 for a constant that is not an array.
        uint32_t element_count = 1;
        d3d9::D3DXHANDLE handle = nullptr;
    };

    // Name -> (bind function, parameter); filled once for the process.
    using BuiltinVariables = std::map<std::string, std::pair<BindFunction, intptr_t>, std::less<>>;

    // Takes over the table's reference and compiles it. Throws what `compile` throws (an
    // unknown constant: ErrorWithCStack naming it); the table is released then too.
    D3DVariableBinder(D3DRenderDevice* device, d3d9::ID3DXConstantTable* table);
    // Deletes the entries, then releases the table.
    ~D3DVariableBinder();
    D3DVariableBinder(const D3DVariableBinder&) = delete;
    D3DVariableBinder& operator=(const D3DVariableBinder&) = delete;

    // Builds the entry list from the table.
    void compile();
    // Writes every constant for the source (valid only during the call). On the thread
    // that owns the device.
    void apply(ShaderParameterSource* source);

    D3DRenderDevice* device() const { return _device; }
    d3d9::ID3DXConstantTable* constant_table() const { return _table; }
    // The source of the item being drawn, during `apply`.
    ShaderParameterSource* source() const { return _source; }
    // Null when the table has no constants.
    const Entry* first() const { return _first; }

    // The process-wide table of built-in names (filled by the first binder).
    static const BuiltinVariables& builtin_variables();

private:
    D3DRenderDevice* _device;
    d3d9::ID3DXConstantTable* _table;
    ShaderParameterSource* _source = nullptr;
    Entry* _first = nullptr;
    std::vector<Entry> _entries; // sized once by compile, so the links stay valid
};

} // namespace kvl::wd3d
