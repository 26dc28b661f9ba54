#include "datacompiler/context.h"
#include "datacompiler/file_steps.h"
#include "datacompiler/report.h"
#include "datacompiler/target_files.h"

#include "korvelx/script/loading/chunk_io.h"
#include "korvelx/utility/files/compiled_file_path.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <vector>

namespace datacompiler {

void compile_lua(const std::string& source, Context& context) {
    kvl::FileSystem& files = *context.file_system;
    const std::string normalized = kvl::normalize_path(source, false, false);
    const std::string compiled = kvl::compiled_file_path(normalized, context.settings->target_platform);
    if (!context.rebuild_all(&Versions::lua) && is_newer(files, compiled, normalized))
        return;
    // An up-to-date file has its directories: make them only for a compile.
    make_directories(files, compiled);

    kvl::Archive in = files.open(normalized, "r", "", 0);
    kvl::Archive code("memory", new kvl::MemoryDataStore(), 0, 0, true);
    *context.log << ("Compiling " + source + "\n") << std::flush;
    // A syntax error leaves the compiled file as it was.
    kvl::compile_lua_chunk(source, in, code, context.settings->lua_mode == 1, context.byte_swap());

    std::vector<char> bytes(code.size());
    code.set_position(0, 0);
    if (!bytes.empty())
        code.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    write_compiled_file(files, compiled, bytes.data(), bytes.size());
    write_report_target(context, compiled, {normalized});
}

} // namespace datacompiler
