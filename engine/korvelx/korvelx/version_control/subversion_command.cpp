#include "korvelx/version_control/subversion_command.h"

#include "korvelx/utility/system/process.h"

namespace kvl {

SubversionCommand::SubversionCommand(const std::string& command)
    : _text(command), _arguments(split_command_line(command)) {}

SubversionCommand& SubversionCommand::words(const std::string& words) {
    _text += words;
    for (std::string& word : split_command_line(words))
        _arguments.push_back(std::move(word));
    return *this;
}

SubversionCommand& SubversionCommand::quoted(const std::string& argument) {
    _text += "\"" + argument + "\"";
    _arguments.push_back(argument);
    return *this;
}

SubversionCommand& SubversionCommand::plain(const std::string& argument) {
    _text += argument;
    _arguments.push_back(argument);
    return *this;
}

SubversionCommand& SubversionCommand::list(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        quoted(path);
        _text += " ";
    }
    return *this;
}

SubversionCommand& SubversionCommand::targets(const std::string& targets_file) {
    words("--targets ");
    quoted(targets_file);
    _text += " ";
    return *this;
}

} // namespace kvl
