#include "datacompiler/context.h"
#include "datacompiler/file_steps.h"

namespace datacompiler {

namespace {
const FileJob& job_of(void* job) { return *static_cast<const FileJob*>(job); }
} // namespace

void compile_fonts_job(const kvl::workmanager::WorkRange* slice, void* job, void*) {
    const FileJob& fonts = job_of(job);
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        compile_blob((*fonts.paths)[i], *fonts.converter, *fonts.context, fonts.context->force_fonts());
}

void compile_luas_job(const kvl::workmanager::WorkRange* slice, void* job, void*) {
    const FileJob& luas = job_of(job);
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        compile_lua((*luas.paths)[i], *luas.context);
}

void compile_xmls_job(const kvl::workmanager::WorkRange* slice, void* job, void*) {
    const FileJob& xmls = job_of(job);
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        compile_xml((*xmls.paths)[i], *xmls.context);
}

void compile_anims_job(const kvl::workmanager::WorkRange* slice, void* job, void*) {
    const FileJob& anims = job_of(job);
    AnimationCompiler& compiler = *installed_steps().animation_compiler;
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        compiler.compile((*anims.paths)[i], *anims.context);
}

} // namespace datacompiler
