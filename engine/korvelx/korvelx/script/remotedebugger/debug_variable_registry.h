#pragma once
// The numbers under which the debugger program asks for variables again.
// Ids start at 1 after each clear. The registry does not own the variables.
#include <cstdint>
#include <map>

namespace kvl {

class DebugVariable;

class DebugVariableRegistry {
public:
    // The new variable's id.
    int32_t add(DebugVariable* variable);
    // Throws "Cannot access variable #<id>" for an id it does not hold.
    DebugVariable* find(int32_t id) const;
    void clear();
    int32_t count() const { return _count; }

private:
    int32_t _count = 0;
    std::map<int32_t, DebugVariable*> _variables;
};

} // namespace kvl
