#pragma once
// Ranking boards by name. The boards and the record layouts of their posts
// are declared in "data\settings\scoreboards.xml"; this platform has no
// ranking service behind them, so a board answers with fixed empty results
// and scripts written for one with a service run unchanged.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/classes/owned_script_reference.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ScoreBoardTemplate {
public:
    virtual ~ScoreBoardTemplate() = default;
    std::string name;
    std::vector<std::string> fields;
    // The sum of the typed fields' sizes.
    int32_t data_size = 0;
};

class ScoreBoardDescription {
public:
    virtual ~ScoreBoardDescription() = default;
    // None when the board named a template not declared before it.
    const ScoreBoardTemplate* board_template = nullptr;
    int32_t platform_board_id = -1;
    kvl::idstring name;
};

// Published to scripts as "ScoreBoard". Constructing it reads the file;
// destroying it forgets every template and board.
class ScoreBoardManager : public kvl::ScriptReference<ScoreBoardManager> {
public:
    static constexpr uint32_t TYPE_ID = 0xC8C36ACF;
    static constexpr const char* TYPE_NAME = "ScoreBoardManager";
    static constexpr const char* FILE_PATH = "data\\settings\\scoreboards.xml";

    explicit ScoreBoardManager(const std::string& path = FILE_PATH);
    ~ScoreBoardManager() override;

    static const ScoreBoardTemplate* find_template(kvl::idstring name);
    static const ScoreBoardDescription* find_board(kvl::idstring name);

    // "board" and "get_error".
    static void register_script_methods(kvl::script::ClassBinding<ScoreBoardManager>& binding);
};

// One board handed to a script, which owns it.
class ScriptRankingBoard : public kvl::OwnedScriptReference<ScriptRankingBoard> {
public:
    static constexpr uint32_t TYPE_ID = 0xC8C48ABD;
    static constexpr const char* TYPE_NAME = "ScriptRankingBoard";

    explicit ScriptRankingBoard(const ScoreBoardDescription* description)
        : _description(description), _platform_board_id(description->platform_board_id) {}

    void on_script_release() override { delete this; }

    const ScoreBoardDescription* description() const { return _description; }
    int32_t platform_board_id() const { return _platform_board_id; }

    // "set_post", "size", "posts", "posts_by_npid", "estimate_rank", and an
    // "__eq" that compares boards, since every "board" call makes a new object.
    static void register_script_methods(kvl::script::ClassBinding<ScriptRankingBoard>& binding);

private:
    const ScoreBoardDescription* _description;
    int32_t _platform_board_id;
};
