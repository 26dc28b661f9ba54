#include "datacompiler/context.h"
#include "datacompiler/file_steps.h"
#include "datacompiler/report.h"
#include "datacompiler/target_files.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"

namespace datacompiler {

void compile_blob(const std::string& source, const Converter& converter, Context& context, bool force) {
    kvl::FileSystem& files = *context.file_system;
    const std::string blob = kvl::inplace::blob_file_name(source, context.settings->target_platform);
    if (!force && is_newer(files, blob, source))
        return;

    const std::string normalized = kvl::normalize_path(source, false, false);
    kvl::Archive in = files.open(normalized, "r", "", 0);
    if (!kvl::is_valid_archive(in))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "in", "Could not open in file " + source);
    *context.log << ("Compiling " + source + "\n") << std::flush;
    // Converted before the blob is opened: a conversion that fails must not
    // leave an emptied blob that is newer than its source.
    const Bytes bytes = converter(in, context.byte_swap());

    write_compiled_file(files, blob, bytes.data(), bytes.size());
    write_report_target(context, blob, {normalized});
}

} // namespace datacompiler
