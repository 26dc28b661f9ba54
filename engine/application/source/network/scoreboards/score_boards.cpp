#include "network/scoreboards/score_boards.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <cstdlib>
#include <exception>

namespace {

// Process-wide, as the boards' handles expect: filled by the manager's
// construction, emptied by its destruction.
std::map<kvl::idstring, std::unique_ptr<ScoreBoardTemplate>>& score_templates() {
    static std::map<kvl::idstring, std::unique_ptr<ScoreBoardTemplate>> templates;
    return templates;
}

std::map<kvl::idstring, std::unique_ptr<ScoreBoardDescription>>& score_boards() {
    static std::map<kvl::idstring, std::unique_ptr<ScoreBoardDescription>> boards;
    return boards;
}

bool is_score_element(const kvl::XMLNode& node) { return node.kind() == kvl::XMLNode::ELEMENT; }

int32_t score_field_size(const std::string& type) {
    if (type == "string") return 32;
    if (type == "int" || type == "float") return 4;
    if (type == "byte") return 1;
    return 0; // "attachment" and unknown types are listed but take no room
}

void read_score_template(const kvl::XMLNode& node) {
    auto declared = std::make_unique<ScoreBoardTemplate>();
    declared->name = node.parameter_or_default(kvl::idstring("name"), "");
    for (const kvl::XMLNode* field : node.child_list()) {
        if (!is_score_element(*field))
            continue;
        declared->fields.push_back(field->parameter_or_default(kvl::idstring("name"), ""));
        declared->data_size += score_field_size(field->parameter_or_default(kvl::idstring("type"), ""));
    }
    const kvl::idstring key = kvl::idstring::from_string(declared->name);
    score_templates()[key] = std::move(declared);
}

void read_score_boards(const kvl::XMLNode& node) {
    for (const kvl::XMLNode* entry : node.child_list()) {
        if (!is_score_element(*entry))
            continue;
        auto board = std::make_unique<ScoreBoardDescription>();
        board->name = kvl::idstring::from_string(entry->parameter_or_default(kvl::idstring("name"), ""));
        if (entry->has_parameter(kvl::idstring("template")))
            board->board_template = ScoreBoardManager::find_template(
                kvl::idstring::from_string(entry->parameter_or_default(kvl::idstring("template"), "")));
        if (entry->has_parameter(kvl::idstring("ps3id")))
            board->platform_board_id =
                std::atoi(entry->parameter_or_default(kvl::idstring("ps3id"), "").c_str());
        const kvl::idstring key = board->name;
        score_boards()[key] = std::move(board);
    }
}

} // namespace

ScoreBoardManager::ScoreBoardManager(const std::string& path) {
    // A game without boards has no file (nor its compiled twin): nothing to
    // read and nothing to say, where the XML reader would warn.
    if (!kvl::file_exists(path) && !kvl::file_exists(kvl::inplace::xmb_file_name(path, 0)))
        return;
    kvl::XMLDocument document;
    bool parsed = false;
    try {
        parsed = document.parse_from_file(path, 0);
    } catch (const std::exception&) {
        parsed = false;
    }
    // An unreadable file declares nothing, quietly.
    if (!parsed)
        return;
    if (document.kind() == kvl::XMLNode::ELEMENT && document.name() == kvl::idstring("scoreboard")) {
        for (const kvl::XMLNode* child : document.child_list()) {
            if (!is_score_element(*child))
                continue;
            if (child->name() == kvl::idstring("template"))
                read_score_template(*child);
            else if (child->name() == kvl::idstring("scoreboards"))
                read_score_boards(*child);
        }
    }
    kvl::log_inf << "[NPScoreRanking] Initialized with " << path << std::endl;
}

ScoreBoardManager::~ScoreBoardManager() {
    score_boards().clear();
    score_templates().clear();
}

const ScoreBoardTemplate* ScoreBoardManager::find_template(kvl::idstring name) {
    const auto found = score_templates().find(name);
    return found == score_templates().end() ? nullptr : found->second.get();
}

const ScoreBoardDescription* ScoreBoardManager::find_board(kvl::idstring name) {
    const auto found = score_boards().find(name);
    return found == score_boards().end() ? nullptr : found->second.get();
}
