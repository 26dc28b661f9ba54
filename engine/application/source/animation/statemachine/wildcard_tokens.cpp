#include "animation/statemachine/wildcard_tokens.h"

#include "korvelx/utility/error.h"

namespace animation {

std::vector<kvl::idstring> name_path(kvl::idstring name) {
    std::vector<kvl::idstring> path;
    if (!name.is_null())
        kvl::split_to_idstrings(path, name.to_string(), "/", false);
    return path;
}

bool is_wildcard(kvl::idstring token) { return !token.is_null() && token.c_str()[0] == '$'; }

bool wildcard_match(kvl::idstring stored, kvl::idstring looked_up) {
    if (stored == looked_up)
        return true;
    const bool stored_wild = is_wildcard(stored);
    const bool looked_up_wild = is_wildcard(looked_up);
    if (stored_wild && looked_up_wild)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                                 "Unable to compare two wildcard tokens with different name: " + stored.to_string() +
                                     " and " + looked_up.to_string());
    return stored_wild != looked_up_wild;
}

TokenMap resolve_tokens(kvl::idstring template_name, kvl::idstring state_name) {
    const std::vector<kvl::idstring> pattern = name_path(template_name);
    const std::vector<kvl::idstring> pieces = name_path(state_name);
    if (pieces.size() < pattern.size())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "state_tokens.size() >= template_tokens.size()",
                                 "Unable to resolve " + template_name.to_string() + " using " +
                                     state_name.to_string() + ", not enough tokens");
    TokenMap tokens;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (is_wildcard(pattern[i]))
            tokens[pattern[i].c_str() + 1] = pieces[i].to_string();
    return tokens;
}

kvl::idstring substitute_name(kvl::idstring name, const TokenMap& tokens) {
    std::vector<kvl::idstring> pieces = name_path(name);
    if (pieces.empty())
        return name;
    for (kvl::idstring& piece : pieces) {
        if (!is_wildcard(piece))
            continue;
        const auto found = tokens.find(piece.c_str() + 1);
        if (found == tokens.end())
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "it != variables.end()",
                                     "Unable to resolve variable " + piece.to_string());
        piece = kvl::idstring::from_string(found->second);
    }
    return kvl::idstring::from_string(kvl::join_idstrings(pieces, "/"));
}

void throw_directory_conflict(const std::vector<kvl::idstring>& path, const std::vector<kvl::idstring>& example) {
    kvl::throw_check_failure(
        KVL_SOURCE_PATH, __LINE__, "node->children.empty()",
        "Unable to set data for " + kvl::join_idstrings(path, "/") +
            ", there are other directories below created by earlier definitions, ex:\n" +
            kvl::join_idstrings(example, "/") + "\n" +
            "This error could be because a state encountered earlier defines a from/to group transition for a group "
            "lower in the hierarchy than this state does.\n" +
            "If this is a template state and the above does not apply, it could be because a template state lower "
            "in the hierarchy was encountered before this one.");
}

} // namespace animation
