// "sample"(seed, ...): the data sampling digest. The seed is the second
// argument; from the third on, strings are extra files to sample and a
// boolean (the last one wins) adds the program's script file.
#include "application_script.h"

#include "application.h"

#include <string>

namespace application_script {

int sample(lua_State* L) {
    Application& app = self(L, "sample");
    const auto seed = static_cast<float>(lua_tonumber(L, 2));
    const std::string digest = app.sample(seed, L, 3, lua_gettop(L));
    lua_pushlstring(L, digest.data(), digest.size());
    return 1;
}

} // namespace application_script
