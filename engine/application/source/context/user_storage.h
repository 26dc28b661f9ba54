#pragma once
// The user storage: a folder named after the game's short name under the
// user's data folder, where settings and saved games go. Every user storage
// that the game uses is also recorded in a shared list under the machine's
// shared data folder: files "0", "1", ... without gaps, each holding one
// path as UTF-16LE characters (no byte-order mark, no terminator), with "\"
// separators and no trailing one.
#include <string>

// Whether a short name is one folder name: not empty, no "/" or "\", not
// ".." (nor "."), no control character.
bool is_safe_short_name(const std::string& short_name);

// The user storage folder for the game, created with its parents when
// missing. Throws ErrorWithCStack when the user's data folder is unknown or
// the folder cannot be created.
std::string make_local_user_storage(const std::string& short_name);

// Adds path to the game's shared list unless a file of the list holds it.
// Without a writable shared data folder nothing happens; a list folder that
// cannot be created throws ErrorWithCStack.
void add_to_user_storage_list(const std::string& short_name, const std::string& path);
