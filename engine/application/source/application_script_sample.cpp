// "sample"(seed, ...): the data sampling digest, which comes with the sampler.
// Until then the method raises a script error naming itself.
#include "application_script.h"

#include "korvelx/utility/error.h"

namespace application_script {

int sample(lua_State*) { throw kvl::LuaRuntimeError("[Lua] Application:sample is not available yet"); }

} // namespace application_script
