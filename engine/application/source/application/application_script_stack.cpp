// The crash report's "Script stack:" section: where the scripts of the
// crashed thread were, one call level a row.
#include "application.h"

#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/text/text_table.h"

#include <sstream>
#include <string>

void Application::write_script_stack(uint32_t thread_id, std::ostream& out) {
    lua_State* L = kvl::LuaInterpreter::state_of_thread(thread_id);
    if (!L) return;
    const std::string text = kvl::LuaDebugger(L).stack_trace(0);
    if (text.empty()) return;
    out << "Script stack:" << "\n" << std::flush;

    kvl::TextTable table(out);
    table.add_column(30);
    table.add_column(-50);
    std::istringstream lines(text);
    std::string line;
    // Counts the cells written: a level without a function name gets a blank
    // first cell, so that its location stays in the second column.
    int cells = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        while (std::getline(words, word, ' ')) {
            if (word.empty()) continue;
            if (cells % 2 == 0 && word.find('(') == std::string::npos) {
                table.write_cell(" ");
                ++cells;
            }
            table.write_cell(word);
            ++cells;
        }
    }
}
