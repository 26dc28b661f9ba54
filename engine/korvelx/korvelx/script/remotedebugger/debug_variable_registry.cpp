#include "korvelx/script/remotedebugger/debug_variable_registry.h"

#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

int32_t DebugVariableRegistry::add(DebugVariable* variable) {
    _variables.push_back(variable);
    return count();
}

DebugVariable* DebugVariableRegistry::find(int32_t id) const {
    KVL_CHECK_MSG(holds(id), missing_text(id));
    return _variables[static_cast<std::size_t>(id - 1)];
}

std::string DebugVariableRegistry::missing_text(int32_t id) { return "Cannot access variable #" + std::to_string(id); }

void DebugVariableRegistry::clear() { _variables.clear(); }

} // namespace kvl
