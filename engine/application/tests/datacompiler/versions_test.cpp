// The stored blob versions: reading, writing and what a run keeps.
#include "compile_project.h"

#include "datacompiler/versions.h"

#include "korvelx/utility/files/disk_filesystem.h"

namespace {

using datacompiler::Versions;
using kvl_test::TempFolder;

TEST(CompileVersions, CurrentVersionsNegateLuaInProductionMode) {
    EXPECT_EQ(Versions::current(0), (Versions{2, 1, 5, 3, 1, 1, 2}));
    EXPECT_EQ(Versions::current(1), (Versions{2, -1, 5, 3, 1, 1, 2}));
}

TEST(CompileVersions, ReadsWhatItWritesAndZeroForWhatIsMissing) {
    TempFolder folder;
    kvl::DiskFileSystem files(folder.path());
    EXPECT_EQ(Versions::read(files, "compiled\\win32\\compile_version.xml"), Versions{});

    const Versions written{2, -1, 5, 3, 1, 1, 1};
    written.write(files, "compiled\\win32\\compile_version.xml");
    EXPECT_EQ(folder.read("compiled/win32/compile_version.xml"),
              "<compile_version font=\"2\" lua=\"-1\" animation=\"5\" xmb=\"3\" ogg_info=\"1\" database=\"1\" "
              "physx_cooking=\"1\"/>\n");
    EXPECT_EQ(Versions::read(files, "compiled\\win32\\compile_version.xml"), written);

    // Unknown attributes are ignored, misspelled ones read as 0, the root's name is not checked.
    folder.write("v.xml", "<anything font=\"7\" luaa=\"4\" xmb=\"3\" extra=\"9\"/>");
    EXPECT_EQ(Versions::read(files, "v.xml"), (Versions{7, 0, 0, 3, 0, 0, 0}));
}

} // namespace
