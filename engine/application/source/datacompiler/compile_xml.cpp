#include "datacompiler/context.h"
#include "datacompiler/file_steps.h"
#include "datacompiler/target_files.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"

namespace datacompiler {

void compile_xml(const std::string& source, Context& context) {
    kvl::FileSystem& files = *context.file_system;
    const std::string normalized = kvl::normalize_path(source, false, false);
    const std::string compiled = kvl::inplace::xmb_file_name(normalized, context.settings->target_platform);
    if (!context.rebuild_all(&Versions::xmb) && is_newer(files, compiled, normalized))
        return;
    // An up-to-date file has its directories: make them only for a compile.
    make_directories(files, compiled);

    kvl::Archive in = files.open(normalized, "r", "", 0);
    *context.log << ("Compiling " + source + "\n") << std::flush;
    if (!kvl::is_valid_archive(in))
        return;
    // Included documents are found through the virtual file system, which
    // the driver points at the compiler's root.
    kvl::XMLDocument document;
    document.set_file_name(normalized);
    if (!document.parse(in))
        return;
    kvl::Archive out = files.open_whole(compiled);
    document.write_compiled(out);
    kvl::commit_whole_file(out);
}

} // namespace datacompiler
