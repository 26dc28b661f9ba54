// The database index step: when each database's binary index and their
// merge are rebuilt, what the merge holds, and the report's target.
#include "compile_project.h"

#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <functional>

namespace {

using Names = std::vector<std::string>;

const char* const game_index = "compiled/win32/db/index.bdb";
const char* const core_index = "compiled/win32/core/coredb/index.bdb";
const char* const merged_index = "compiled/win32/index.bdb";

class DatabaseIndex : public kvl_test::CompileProject {
protected:
    void SetUp() override {
        CompileProject::SetUp();
        settings.fonts = settings.luas = settings.xmls = settings.ogg_info = false;
    }
    // After a first run every binary index has the time 50 (sources have 0).
    void compile_once() {
        compile();
        for (const char* path : {game_index, core_index, merged_index})
            set_time(path, 50);
    }
    bool rewritten(const char* path) const { return time_of(path) != kvl_test::file_time(50); }
    // The "Compiling database" lines of a run.
    std::vector<std::string> compiled_databases() {
        Names names;
        for (const std::string& line : compile_logged())
            if (line.rfind("Compiling database ", 0) == 0)
                names.push_back(line.substr(19));
        return names;
    }
};

TEST_F(DatabaseIndex, RebuildsWhatChangedAndTheMergeWhenAnythingDid) {
    const struct {
        const char* name;
        std::function<void()> change;
        Names compiled;
        bool merge_rewritten;
    } cases[] = {
        {"nothing", [] {}, {}, false},
        {"index as old as its binary", [this] { set_time("db/index.xml", 50); }, {"db/index.xml"}, true},
        {"core index newer", [this] { set_time("core/coredb/index.xml", 51); },
         {"core\\coredb/index.xml"}, true},
        {"local changes newer",
         [this] {
             write("db/local.xml",
                     "<local><op operation=\"ADD\"><entry type=\"unit\" name=\"jeep\" extension=\"xml\" "
                     "path=\"units/jeep.xml\"/></op></local>",
                     60);
         },
         {"db/index.xml"}, true},
        {"local changes older", [this] { write("db/local.xml", "<local/>", 40); }, {}, false},
        {"merge deleted", [this] { std::filesystem::remove(folder / merged_index); }, {}, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(folder / "db/local.xml");
        set_time("db/index.xml", 0);
        set_time("core/coredb/index.xml", 0);
        compile_once();
        c.change();
        EXPECT_EQ(compiled_databases(), c.compiled) << c.name;
        EXPECT_EQ(rewritten(merged_index), c.merge_rewritten) << c.name;
        EXPECT_NE(report().find("\t<target path=\"compiled\\win32\\index.bdb\">\r\n"
                                "\t\t<source path=\"db\\index.xml\"/>\r\n"
                                "\t\t<source path=\"compiled\\win32\\db\\index.bdb\"/>\r\n"
                                "\t\t<source path=\"core\\coredb\\index.xml\"/>\r\n"
                                "\t\t<source path=\"compiled\\win32\\core\\coredb\\index.bdb\"/>\r\n"
                                "\t</target>\r\n"),
                  std::string::npos)
            << c.name;
    }
}

TEST_F(DatabaseIndex, AVersionChangeOrAFullRebuildRecompilesBothAndTheMerge) {
    const Names both{"db/index.xml", "core\\coredb/index.xml"};
    compile_once();
    settings.full_rebuild = true;
    EXPECT_EQ(compiled_databases(), both);
    EXPECT_TRUE(rewritten(merged_index));

    settings.full_rebuild = false;
    compile_once();
    datacompiler::Versions stored = stored_versions();
    stored.database = 0;
    {
        kvl::DiskFileSystem files(folder.path());
        stored.write(files, "compiled\\win32\\compile_version.xml");
    }
    EXPECT_EQ(compiled_databases(), both);
    EXPECT_TRUE(rewritten(merged_index));
}

TEST_F(DatabaseIndex, TheMergeHoldsBothDatabasesWithTheGamesEntriesWinning) {
    compile();
    kvl::DiskFileSystem files(folder.path());
    kvl::Database merged(false, &files, "db");
    kvl::Archive info = files.open("db/info.xml", "r", "", 0);
    kvl::Archive index = files.open(merged_index, "r", "", 0);
    merged.load_binary(info, index);
    EXPECT_EQ(merged.entries().size(), 5u);
    const kvl::DatabaseEntry& tank = merged.lookup(kvl::idstring("unit"), kvl::idstring("tank"));
    // Merged entries keep the folder of their database.
    EXPECT_EQ(tank.file_name(), "db/units/tank.xml");
    EXPECT_TRUE(merged.lookup(kvl::idstring("unit"), kvl::idstring("crate")).valid());
}

TEST_F(DatabaseIndex, ADatabaseThatDoesNotLoadEndsTheRun) {
    std::filesystem::remove(folder / "core/coredb/info.xml");
    try {
        compile();
        FAIL() << "compiled without the core database";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to load database core/coredb  for compile"),
                  std::string::npos)
            << error.what();
    }
}

} // namespace
