#pragma once
// A factory-made rig whose keys call back into Lua: "seen" appends its
// arguments after the unit, joined by commas, to the global list "calls";
// the extension "probe" has its own "seen", whose calls begin "probe:".
#include "../statemachine/machine_world_fixture.h"

#include "korvelx/script/binding/script_ref.h"

#include <string>
#include <vector>

namespace unit_trigger_test {

class UnitTriggers : public machine_world_test::MachineWorld {
protected:
    animation::StateMachineInstance& keyed_rig(const char* machine) {
        start(machine);
        world_test::run(L, R"(calls = {}
            local function seen(self, unit, ...)
                local parts = {}
                for i, v in ipairs({...}) do parts[i] = tostring(v) end
                calls[#calls + 1] = (self == probe and "probe:" or "") .. table.concat(parts, ",")
            end
            callbacks = { seen = seen }
            probe = { seen = seen })");
        animation::StateMachineInstance& instance = spawn_rig();
        lua_getglobal(L, "callbacks");
        instance.set_callback_object(kvl::ScriptRef(L, -1));
        lua_getglobal(L, "probe");
        instance.unit()->add_extension(kvl::idstring("probe"), kvl::ScriptRef(L, -1));
        lua_pop(L, 2);
        return instance;
    }

    std::vector<std::string> calls() const { return global_strings("calls"); }
};

} // namespace unit_trigger_test
