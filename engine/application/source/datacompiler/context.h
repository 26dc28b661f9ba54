#pragma once
// The state of one compile run: its settings, its own file system rooted at
// the project's data, the report and its lock, and the stored and current
// blob versions. Building it opens the report and reads the version file;
// destroying it writes the version file after a finished, unrestricted run.
#include "datacompiler/settings.h"
#include "datacompiler/versions.h"

#include "korvelx/utility/files/archive.h"
#include "platform/threads/critical_section.h"

#include <memory>
#include <ostream>

namespace kvl {
class PriorityFileSystem;
}

namespace datacompiler {

class Context {
public:
    // The file system roots at the application information's start directory.
    explicit Context(const Settings& settings);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void lock_report();
    // A failed check ("attempt to unlock report that is not locked") when the
    // report is not locked.
    void unlock_report();

    // Blobs are written for the other byte order.
    bool byte_swap() const;
    // Every font is compiled again.
    bool force_fonts() const;
    // The step of that kind ignores its up-to-date tests: a full rebuild, or
    // its stored version differs from this compiler's.
    bool rebuild_all(int32_t Versions::*kind) const;

    const Settings* settings;
    kvl::PriorityFileSystem* file_system;
    std::ostream* log;
    // "compile_report.xml" at the root, open for writing.
    kvl::Archive report;
    Versions stored_versions;
    Versions current_versions;
    // Set once every step has run.
    bool finished = false;

private:
    // The versions to keep: the stored ones, with the current version for
    // every step that ran.
    Versions versions_after_run() const;

    platform::CriticalSection _report_lock{4000};
    bool _report_locked = false;
    std::unique_ptr<kvl::PriorityFileSystem> _files;
};

} // namespace datacompiler
