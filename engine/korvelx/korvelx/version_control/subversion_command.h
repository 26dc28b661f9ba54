#pragma once
// One command of the Subversion client, built twice in step: as the text
// that goes to the "INF" channel (double quotes around paths and messages,
// nothing escaped) and as the argument vector that actually runs, where each
// path and message is one argument that nothing interprets.
#include <string>
#include <vector>

namespace kvl {

class SubversionCommand {
public:
    // Starts with the client command, split like a command line.
    explicit SubversionCommand(const std::string& command);

    // Literal words, such as " lock --non-interactive ": added to the text as
    // they are, and to the arguments split at blanks.
    SubversionCommand& words(const std::string& words);
    // One argument, double-quoted in the text.
    SubversionCommand& quoted(const std::string& argument);
    // One argument, as it is in the text too.
    SubversionCommand& plain(const std::string& argument);
    // LIST: each path quoted and followed by one blank.
    SubversionCommand& list(const std::vector<std::string>& paths);
    // TARGETS: "--targets ", the quoted targets file and one blank.
    SubversionCommand& targets(const std::string& targets_file);

    const std::string& text() const { return _text; }
    const std::vector<std::string>& arguments() const { return _arguments; }

private:
    std::string _text;
    std::vector<std::string> _arguments;
};

} // namespace kvl
