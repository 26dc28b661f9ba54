#include "korvelx/script/remotedebugger/debug_variable_registry.h"

#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

int32_t DebugVariableRegistry::add(DebugVariable* variable) {
    const int32_t id = ++_count;
    _variables[id] = variable;
    return id;
}

DebugVariable* DebugVariableRegistry::find(int32_t id) const {
    const auto it = _variables.find(id);
    KVL_CHECK_MSG(it != _variables.end(), "Cannot access variable #" + std::to_string(id));
    return it->second;
}

void DebugVariableRegistry::clear() {
    _count = 0;
    _variables.clear();
}

} // namespace kvl
