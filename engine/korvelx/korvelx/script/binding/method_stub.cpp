#include "korvelx/script/binding/method_stub.h"

#include "korvelx/utility/error.h"

#include <string>

namespace kvl::script {

void throw_no_object(const char* type_name, const char* method) {
    throw LuaRuntimeError(std::string("[Lua] ") + type_name + ":" + method +
                          " called without a live object of its class");
}

} // namespace kvl::script
