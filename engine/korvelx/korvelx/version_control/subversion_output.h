#pragma once
// The few facts read from the Subversion client's output.
#include <optional>
#include <string>

namespace kvl {

// "status -u": the sixth column is "K" when this working copy holds the lock.
bool status_shows_own_lock(const std::string& output);
// "status": the first column is "C" for a conflicted path.
bool status_shows_conflict(const std::string& output);
// "info": the text between the first "Revision:" and the line feed after it,
// trimmed; "" when either is missing.
std::string info_revision(const std::string& output);
// "info": the rest of the first line that begins with "URL: ", trimmed;
// nothing when no line does.
std::optional<std::string> info_url(const std::string& output);
// "lock": the client refused only because someone else holds the lock.
bool lock_held_elsewhere(const std::string& error_output);

} // namespace kvl
