#pragma once
// "$" path components: a template state named $unit/walk serves soldier/walk,
// and the tokens the template names are filled from the state's path.
#include "korvelx/collections/idstring.h"

#include <map>
#include <string>
#include <vector>

namespace animation {

using TokenMap = std::map<std::string, std::string>;

// Splits a name at "/", dropping empty pieces.
std::vector<kvl::idstring> name_path(kvl::idstring name);

bool is_wildcard(kvl::idstring token);
// The same token, or exactly one of them a wildcard. Two different
// wildcards cannot be told apart and fail.
bool wildcard_match(kvl::idstring stored, kvl::idstring looked_up);

// The state's pieces at the positions of the template's "$" pieces, keyed
// by the token without its "$".
TokenMap resolve_tokens(kvl::idstring template_name, kvl::idstring state_name);
// The name with each "$" piece replaced from tokens; an unknown token fails.
kvl::idstring substitute_name(kvl::idstring name, const TokenMap& tokens);

[[noreturn]] void throw_directory_conflict(const std::vector<kvl::idstring>& path,
                                           const std::vector<kvl::idstring>& example);

} // namespace animation
