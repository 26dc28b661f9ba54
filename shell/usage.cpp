#include "shell/usage.h"

#include "korvelx/utility/files/disk_filesystem.h"


namespace shell {
namespace {

const char* const usage_lines[] = {
    "Usage: default [OPTIONS]",
    "",
    "    -h  --help",
    "        Display this help and exit.",
    "",
    "    -d <dir>",
    "        Use <dir> as start directory",
    "",
    "    -o <file>",
    "        Load context definition from <file> (default context.xml)",
    "",
    "    -u",
    "        Run application in unit testing mode",
    "",
    "    -q  In case of error, just quit, do not display dialog box",
    "",
    "    -s  Don't show splash screen",
    "",
    "    -fl_boot",
    "        Enable file access logging (boot)",
    "    -fl_level",
    "        Enable file access logging (level)",
    "    -exitdetect",
    "        Game will wait for a go command on console before starting",
    "        and print <quit> on the console when done.",
    "",
};

constexpr size_t line_width = 70;

} // namespace

std::string usage_text() {
    std::string text;
    for (const char* line : usage_lines) {
        std::string padded = line;
        padded.resize(line_width, ' ');
        text += padded;
        text += '\n';
    }
    return text;
}

std::string usage_with_script_params(const std::string& executable_directory) {
    std::string text = usage_text();
    kvl::DiskFileSystem disk(executable_directory);
    if (!disk.exists("script_params.txt")) return text;
    kvl::Archive params = disk.open("script_params.txt", "rb", "", 0);
    if (!kvl::is_valid_archive(params)) return text;
    std::string contents(static_cast<size_t>(params.size()), '\0');
    if (!contents.empty()) params.checked_read(contents.data(), static_cast<uint32_t>(contents.size()));
    return text + contents;
}

} // namespace shell
