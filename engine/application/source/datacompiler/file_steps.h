#pragma once
// The steps that turn one source file into one compiled file: fonts (or any
// blob through a converter), Lua scripts and XML files, and the work jobs
// that run them over a slice of a path list. Each skips a compiled file that
// is strictly newer than its source, unless its kind is compiled afresh.
#include "datacompiler/source_files.h"
#include "datacompiler/steps.h"

#include "korvelx/utility/threads/workmanager.h"

#include <string>

namespace datacompiler {

class Context;

// The blob of source through converter; force ignores the file times.
// Reports the blob with the source.
void compile_blob(const std::string& source, const Converter& converter, Context& context, bool force);
// The compiled Lua of source (production byte code with lua_mode 1).
// Reports it with the source.
void compile_lua(const std::string& source, Context& context);
// The ".xmb" twin of source. A source that does not parse leaves an older
// twin in place; the report gets no lines.
void compile_xml(const std::string& source, Context& context);

// What a job of the per-file steps reads: the step's path list and the run.
struct FileJob {
    const PathList* paths;
    Context* context;
    // The font converter, for the font job.
    const Converter* converter = nullptr;
};

// Work jobs over slice of the FileJob given as user1 (user2 unused).
void compile_fonts_job(const kvl::workmanager::WorkRange* slice, void* job, void* unused);
void compile_luas_job(const kvl::workmanager::WorkRange* slice, void* job, void* unused);
void compile_xmls_job(const kvl::workmanager::WorkRange* slice, void* job, void* unused);
void compile_anims_job(const kvl::workmanager::WorkRange* slice, void* job, void* unused);

} // namespace datacompiler
