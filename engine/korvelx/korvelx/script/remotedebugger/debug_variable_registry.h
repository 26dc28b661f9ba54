#pragma once
// The numbers under which the debugger program asks for variables again.
// Ids start at 1 after each clear. The registry does not own the variables.
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class DebugVariable;

class DebugVariableRegistry {
public:
    // The new variable's id.
    int32_t add(DebugVariable* variable);
    bool holds(int32_t id) const { return id >= 1 && id <= count(); }
    // Throws missing_text(id) for an id it does not hold.
    DebugVariable* find(int32_t id) const;
    // "Cannot access variable #<id>".
    static std::string missing_text(int32_t id);
    // Keeps the storage for the next stack's variables.
    void clear();
    int32_t count() const { return static_cast<int32_t>(_variables.size()); }

private:
    // Ids are given in order from 1, so the id less one is the index.
    std::vector<DebugVariable*> _variables;
};

} // namespace kvl
