// The script methods of "ScoreBoardManager" and "ScriptRankingBoard".
#include "network/scoreboards/score_boards.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

namespace {
namespace score_board_stubs {

// board(name) -> a new board object, or nil for an undeclared name. The
// manager argument is not read.
int board(lua_State* L) {
    const kvl::idstring name = lua_isnil(L, 2) ? kvl::idstring() : kvl::script::idstring_argument(L, 2);
    const ScoreBoardDescription* description = ScoreBoardManager::find_board(name);
    if (!description) {
        lua_pushnil(L);
        return 1;
    }
    (new ScriptRankingBoard(description))->push(L);
    return 1;
}

// get_error() -> {error = ""}
int get_error(lua_State* L) {
    lua_newtable(L);
    lua_pushstring(L, "");
    lua_setfield(L, -2, "error");
    return 1;
}

// A dead handle stands for no board.
ScriptRankingBoard* ranking_board(lua_State* L) { return kvl::script::reference_cast<ScriptRankingBoard>(L, 1); }

// set_post(post, _) -> false. The score is read, as a service would, and dropped.
int set_post(lua_State* L) {
    const ScriptRankingBoard* target = ranking_board(L);
    if (target && target->description() && lua_istable(L, 2)) {
        lua_getfield(L, 2, "score");
        if (lua_isnumber(L, -1))
            static_cast<void>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pushboolean(L, false);
    return 1;
}

int answer_nil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int answer_nothing(lua_State*) { return 0; }

// Two handles are equal when they name the same board.
int boards_equal(lua_State* L) {
    const ScriptRankingBoard* a = ranking_board(L);
    const ScriptRankingBoard* b = kvl::script::reference_cast<ScriptRankingBoard>(L, 2);
    lua_pushboolean(L, a && b && a->description() == b->description());
    return 1;
}

} // namespace score_board_stubs
} // namespace

void ScoreBoardManager::register_script_methods(kvl::script::ClassBinding<ScoreBoardManager>& binding) {
    binding.function("board", kvl::lua_guarded<score_board_stubs::board>);
    binding.function("get_error", kvl::lua_guarded<score_board_stubs::get_error>);
}

void ScriptRankingBoard::register_script_methods(kvl::script::ClassBinding<ScriptRankingBoard>& binding) {
    binding.function("__eq", kvl::lua_guarded<score_board_stubs::boards_equal>);
    binding.function("set_post", kvl::lua_guarded<score_board_stubs::set_post>);
    binding.function("size", kvl::lua_guarded<score_board_stubs::answer_nil>);
    binding.function("posts", kvl::lua_guarded<score_board_stubs::answer_nil>);
    binding.function("posts_by_npid", kvl::lua_guarded<score_board_stubs::answer_nothing>);
    binding.function("estimate_rank", kvl::lua_guarded<score_board_stubs::answer_nil>);
}
