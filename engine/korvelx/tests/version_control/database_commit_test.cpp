// Commit and revert of a database's local changes against a real repository.
#include "svn_workspace.h"

#include "../config/database/database_test_support.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/log.h"

#include <gmock/gmock.h>

namespace {

using kvl::Database;
using kvl::idstring;
using kvl::LogCapture;
using kvl_test::changes;
using kvl_test::SvnWorkspace;
using testing::HasSubstr;
using testing::Not;

std::string local_xml(const SvnWorkspace& ws) { return kvl_test::local_xml(ws.read("local.xml")); }

// INF lines that ran the client with the given subcommand.
int client_runs(const LogCapture& capture, const std::string& subcommand) {
    int runs = 0;
    for (const LogCapture::Line& line : capture.lines())
        if (line.channel == "INF" && line.text.rfind("svn --config-dir", 0) == 0 &&
            line.text.find("\" " + subcommand + " ") != std::string::npos)
            ++runs;
    return runs;
}

TEST(DatabaseCommit, MirrorsAddRemoveAndModify) {
    SvnWorkspace ws;
    Database& db = ws.db();
    const kvl::DatabaseEntry smoke = db.create_entry(idstring("effect"), idstring("smoke"), {}, idstring("effect"));
    ASSERT_EQ(smoke.file_name(), "effect/s/smoke.effect");
    ws.write_entry(smoke, "<effect/>");
    // A second entry in the same new folder: the folder is added once.
    ws.write_entry(db.create_entry(idstring("effect"), idstring("spark"), {}, idstring("effect")), "<spark/>");
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    ws.write_entry(ws.entry("unit", "tank"), "<unit name=\"tank\" armour=\"9\"/>");
    db.save(false);

    const std::string cwd_pwned = (std::filesystem::current_path() / "pwned").string();
    const bool pwned_before = std::filesystem::exists(cwd_pwned);
    EXPECT_EQ(db.commit("Add \"smoke\"; $(touch pwned) `touch pwned`", {}), "SUCCESS");

    EXPECT_EQ(std::filesystem::exists(cwd_pwned), pwned_before);
    for (const auto& file : std::filesystem::recursive_directory_iterator(ws.folder.path()))
        EXPECT_NE(file.path().filename(), "pwned") << file.path();
    const std::vector<std::string> targets = ws.targets();
    ASSERT_GE(targets.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + 4),
              (std::vector<std::string>{ws.wc + "/index.xml", ws.wc + "/effect", ws.wc + "/effect/s",
                                        ws.wc + "/effect/s/smoke.effect"}));

    const std::string log = ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url});
    EXPECT_THAT(log, HasSubstr("Add smoke; $(touch pwned) `touch pwned`"));
    for (const char* line : {"A /effect\n", "A /effect/s\n", "A /effect/s/smoke.effect\n", "A /effect/s/spark.effect\n",
                             "M /index.xml\n",
                             "D /unit/s/scout.xml\n", "M /unit/t/tank.xml\n"})
        EXPECT_THAT(log, HasSubstr(line));
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
    EXPECT_EQ(local_xml(ws), "local:");
    EXPECT_THAT(ws.svn({"cat", ws.repository_url + "/index.xml"}), HasSubstr("effect/s/smoke.effect"));
    EXPECT_FALSE(ws.exists("_index_xml_backup.xml"));
    EXPECT_FALSE(ws.exists("_local_xml_backup.xml"));
}

TEST(DatabaseCommit, NoChangesStillCommitIndex) {
    SvnWorkspace ws;
    LogCapture capture;
    EXPECT_EQ(ws.db().commit("nothing", {}), "SUCCESS");
    EXPECT_EQ(ws.targets(), std::vector<std::string>{ws.wc + "/index.xml"});
    EXPECT_EQ(client_runs(capture, "commit"), 1);
    EXPECT_EQ(client_runs(capture, "unlock"), 1);
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
}

TEST(DatabaseCommit, GivesUpWhenAnotherWorkingCopyHoldsTheLock) {
    SvnWorkspace ws;
    const std::string other = ws.checkout_other();
    ws.svn({"lock", other + "/index.xml"});
    ws.write_entry(ws.entry("unit", "tank"), "<changed/>");
    ws.db().save(false);
    const std::string local_before = ws.read("local.xml");

    int waits = 0;
    Database::set_lock_wait([&](int milliseconds) {
        EXPECT_EQ(milliseconds, 1000);
        ++waits;
    });
    LogCapture capture;
    EXPECT_EQ(ws.db().commit("locked out", {}), "LOCKED");
    EXPECT_EQ(waits, 10);
    EXPECT_TRUE(capture.contains("ERR", "Failure acquiring repository lock"));
    EXPECT_EQ(client_runs(capture, "lock"), 10);
    EXPECT_EQ(client_runs(capture, "commit"), 0);
    EXPECT_EQ(ws.read("local.xml"), local_before);
    // The other working copy still holds the lock, and only it.
    EXPECT_THAT(ws.svn({"status", "-u", other + "/index.xml"}), testing::StartsWith("     K"));
    EXPECT_THAT(ws.svn({"status", "-u", ws.wc + "/index.xml"}), testing::StartsWith("     O"));
}

TEST(DatabaseCommit, LockWonAtTheTenthAttemptCommits) {
    SvnWorkspace ws;
    const std::string other = ws.checkout_other();
    ws.svn({"lock", other + "/index.xml"});
    ws.write_entry(ws.entry("unit", "tank"), "<changed/>");

    int waits = 0;
    Database::set_lock_wait([&](int) {
        // Released while the ninth attempt waits: the tenth wins it.
        if (++waits == 9)
            ws.svn({"unlock", other + "/index.xml"});
    });
    EXPECT_EQ(ws.db().commit("late lock", {}), "SUCCESS");
    EXPECT_EQ(waits, 10);
    EXPECT_EQ(ws.svn({"cat", ws.repository_url + "/unit/t/tank.xml"}), "<changed/>");
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
}

TEST(DatabaseCommit, FailedCommitRestoresTheBackups) {
    SvnWorkspace ws;
    ws.folder.write("repository/hooks/pre-commit", "#!/bin/sh\necho refused >&2\nexit 1\n");
    std::filesystem::permissions(ws.folder.path() + "repository/hooks/pre-commit",
                                 std::filesystem::perms::owner_all);
    Database& db = ws.db();
    const kvl::DatabaseEntry jeep = db.create_entry(idstring("unit"), idstring("jeep"), {}, idstring("xml"));
    ws.write_entry(jeep, "<jeep/>");
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    db.save(false);
    const std::string index_before = ws.read("index.xml"), local_before = ws.read("local.xml");

    LogCapture capture;
    EXPECT_EQ(db.commit("refused", {}), "FATAL");
    EXPECT_TRUE(capture.contains("ERR", "Fatal error during commit: Failure executing"));
    EXPECT_TRUE(capture.contains("INF", "Doing rollback of local changes..."));
    EXPECT_EQ(ws.read("index.xml"), index_before);
    EXPECT_EQ(ws.read("local.xml"), local_before);
    EXPECT_FALSE(ws.exists("_index_xml_backup.xml"));
    EXPECT_FALSE(ws.exists("_local_xml_backup.xml"));
    EXPECT_EQ(changes(db), "ADD unit/j/jeep.xml;MODIFY unit/j/jeep.xml;REMOVE unit/s/scout.xml;");
    EXPECT_EQ(ws.repository_lock("index.xml"), "");

    // The working copy keeps the additions already scheduled; a second try
    // does not add them twice.
    std::filesystem::remove(ws.folder.path() + "repository/hooks/pre-commit");
    EXPECT_EQ(db.commit("accepted", {}), "SUCCESS");
    const std::string log = ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url});
    EXPECT_THAT(log, HasSubstr("A /unit/j\n"));
    EXPECT_THAT(log, HasSubstr("A /unit/j/jeep.xml\n"));
}

TEST(DatabaseCommit, FailureAfterLockingReleasesTheLock) {
    SvnWorkspace ws;
    Database& db = ws.db();
    // An added entry whose file was never written: the client refuses to add it.
    db.create_entry(idstring("unit"), idstring("ghost"), {}, idstring("xml"));
    LogCapture capture;
    EXPECT_EQ(db.commit("ghost", {}), "UNKNOWN");
    EXPECT_TRUE(capture.contains("ERR", "Failure committing local changes: Failure executing"));
    EXPECT_EQ(client_runs(capture, "unlock"), 1);
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
}

// The file is gone from the disk but the repository still holds it: its
// removal is committed, or it would stay in the repository for good.
TEST(DatabaseCommit, RemovedEntryWhoseFileIsGoneIsStillRemovedFromTheRepository) {
    SvnWorkspace ws;
    Database& db = ws.db();
    db.remove_entry(idstring("unit"), idstring("soldier"), {});
    std::filesystem::remove(ws.wc + "/unit/s/soldier.xml");
    LogCapture capture;
    EXPECT_EQ(db.commit("gone", {}), "SUCCESS");
    EXPECT_EQ(client_runs(capture, "remove"), 1);
    EXPECT_EQ(ws.targets(), (std::vector<std::string>{ws.wc + "/index.xml", ws.wc + "/unit/s/soldier.xml"}));
    EXPECT_THAT(ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url}), HasSubstr("D /unit/s/soldier.xml\n"));
}

// Without its backups a failure could not be rolled back: the commit stops
// before the working copy changes, and releases its lock.
TEST(DatabaseCommit, BackupsThatCannotBeWrittenStopTheCommitFirst) {
    SvnWorkspace ws;
    Database& db = ws.db();
    const kvl::DatabaseEntry jeep = db.create_entry(idstring("unit"), idstring("jeep"), {}, idstring("xml"));
    ws.write_entry(jeep, "<jeep/>");
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    db.save(false);
    // A folder where the backup goes: it cannot be replaced by a file.
    ws.folder.write("project/_index_xml_backup.xml/keep", "x");
    LogCapture capture;
    EXPECT_EQ(db.commit("no backup", {}), "UNKNOWN");
    EXPECT_TRUE(capture.contains("ERR", "_index_xml_backup.xml"));
    EXPECT_EQ(client_runs(capture, "add"), 0);
    EXPECT_EQ(client_runs(capture, "remove"), 0);
    EXPECT_EQ(client_runs(capture, "commit"), 0);
    EXPECT_TRUE(ws.exists("unit/s/scout.xml"));
    EXPECT_EQ(ws.svn({"status", ws.wc + "/unit/s/scout.xml"}), "");
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
    EXPECT_EQ(changes(db), "ADD unit/j/jeep.xml;MODIFY unit/j/jeep.xml;REMOVE unit/s/scout.xml;");
}

// The failed attempt deleted the file already (scheduled in the working
// copy): the retry still commits the removal.
TEST(DatabaseCommit, RetryAfterFatalCommitsARemovalAlreadyScheduled) {
    SvnWorkspace ws;
    ws.folder.write("repository/hooks/pre-commit", "#!/bin/sh\necho refused >&2\nexit 1\n");
    std::filesystem::permissions(ws.folder.path() + "repository/hooks/pre-commit",
                                 std::filesystem::perms::owner_all);
    Database& db = ws.db();
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    db.save(false);
    EXPECT_EQ(db.commit("refused", {}), "FATAL");
    EXPECT_FALSE(ws.exists("unit/s/scout.xml"));
    EXPECT_EQ(changes(db), "REMOVE unit/s/scout.xml;");

    std::filesystem::remove(ws.folder.path() + "repository/hooks/pre-commit");
    EXPECT_EQ(db.commit("accepted", {}), "SUCCESS");
    EXPECT_THAT(ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url}), HasSubstr("D /unit/s/scout.xml\n"));
    EXPECT_EQ(changes(db), "");
}

// Removed, added again under another extension, removed again: the
// committed file's removal stays in the change list and is committed.
TEST(DatabaseCommit, RemoveAddWithAnotherExtensionRemoveKeepsTheCommittedRemoval) {
    SvnWorkspace ws;
    Database& db = ws.db();
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    const kvl::DatabaseEntry again = db.create_entry(idstring("unit"), idstring("scout"), {}, idstring("effect"));
    ASSERT_EQ(again.file_name(), "unit/s/scout.effect");
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    EXPECT_EQ(changes(db), "REMOVE unit/s/scout.xml;");
    db.save(false);
    EXPECT_EQ(local_xml(ws), "local: REMOVE unit/s/scout.xml;");
    EXPECT_EQ(db.commit("drop scout", {}), "SUCCESS");
    EXPECT_THAT(ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url}), HasSubstr("D /unit/s/scout.xml\n"));
}

// A name from the database's files that climbs out of the working copy is
// refused before any file operation on it.
TEST(DatabaseCommit, AnEntryPathLeavingTheWorkingCopyIsRefused) {
    SvnWorkspace ws;
    ws.folder.write("outside.xml", "<precious/>");
    std::string index = ws.read("index.xml");
    index.insert(index.find("<entry"), "<entry type=\"unit\" name=\"evil\" extension=\"xml\" path=\"../outside.xml\"/>\n    ");
    ws.write("index.xml", index);
    Database& db = ws.db();
    ASSERT_TRUE(db.load());
    ASSERT_EQ(ws.entry("unit", "evil").file_name(), "../outside.xml");
    db.remove_entry(idstring("unit"), idstring("evil"), {});
    LogCapture capture;
    EXPECT_EQ(db.commit("evil", {}), "UNKNOWN");
    EXPECT_TRUE(capture.contains("ERR", "lies outside the working copy"));
    EXPECT_EQ(client_runs(capture, "remove"), 0);
    EXPECT_EQ(ws.folder.read("outside.xml"), "<precious/>");
    EXPECT_EQ(ws.repository_lock("index.xml"), "");
}

// A move target left behind by a commit that crashed holds somebody's files:
// it is never copied over the local ones, and is kept.
TEST(DatabaseCommit, AnOldMoveTargetIsNeverCopiedOverLocalFiles) {
    SvnWorkspace ws;
    const std::string other = ws.checkout_other();
    SvnWorkspace::run({"mkdir", "-p", other + "/unit/x"});
    std::filesystem::copy_file(ws.wc + "/unit/t/tank.xml", other + "/unit/x/xylo.xml");
    ws.svn({"add", "--quiet", other + "/unit/x"});
    ws.svn({"commit", "--quiet", "-m", "theirs", other});
    ws.folder.write("project/_temporary_move_target/xeno.xml", "<stale/>");

    Database& db = ws.db();
    const kvl::DatabaseEntry xeno = db.create_entry(idstring("unit"), idstring("xeno"), {}, idstring("xml"));
    ws.write_entry(xeno, "<xeno/>");
    EXPECT_EQ(db.commit("mine", {}), "SUCCESS");
    EXPECT_EQ(ws.read("unit/x/xeno.xml"), "<xeno/>");
    EXPECT_EQ(ws.svn({"cat", ws.repository_url + "/unit/x/xeno.xml"}), "<xeno/>");
    EXPECT_EQ(ws.read("_temporary_move_target/xeno.xml"), "<stale/>");
}

TEST(DatabaseCommit, ModifiedAndRemovedEntryIsRevertedThenRemoved) {
    SvnWorkspace ws;
    Database& db = ws.db();
    ws.write_entry(ws.entry("unit", "scout"), "<edited/>");
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    ASSERT_EQ(changes(db), "MODIFY unit/s/scout.xml;REMOVE unit/s/scout.xml;");
    LogCapture capture;
    EXPECT_EQ(db.commit("drop scout", {}), "SUCCESS");
    EXPECT_EQ(client_runs(capture, "revert"), 1);
    EXPECT_THAT(ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url}), HasSubstr("D /unit/s/scout.xml\n"));
    EXPECT_FALSE(ws.exists("unit/s/scout.xml"));
}

TEST(DatabaseCommit, FolderThatOnlyTheRepositoryHas) {
    SvnWorkspace ws;
    const std::string other = ws.checkout_other();
    SvnWorkspace::run({"mkdir", "-p", other + "/unit/x"});
    std::filesystem::copy_file(ws.wc + "/unit/t/tank.xml", other + "/unit/x/xylo.xml");
    ws.svn({"add", "--quiet", other + "/unit/x"});
    ws.svn({"commit", "--quiet", "-m", "theirs", other});

    Database& db = ws.db();
    const kvl::DatabaseEntry xeno = db.create_entry(idstring("unit"), idstring("xeno"), {}, idstring("xml"));
    ws.write_entry(xeno, "<xeno/>");
    LogCapture capture;
    EXPECT_EQ(db.commit("mine", {}), "SUCCESS");
    EXPECT_TRUE(capture.contains("INF", "A path " + ws.wc + "/unit/x already exists in repository, moving and updating"));
    EXPECT_TRUE(ws.exists("unit/x/xylo.xml"));
    EXPECT_EQ(ws.read("unit/x/xeno.xml"), "<xeno/>");
    EXPECT_FALSE(ws.exists("_temporary_move_target"));
    EXPECT_EQ(ws.svn({"cat", ws.repository_url + "/unit/x/xeno.xml"}), "<xeno/>");
    EXPECT_THAT(ws.targets(), Not(testing::Contains(ws.wc + "/unit/x")));
}

TEST(DatabaseCommit, ConflictIsResolvedForTheLocalVersion) {
    SvnWorkspace ws;
    const std::string other = ws.checkout_other();
    ws.folder.write("other/unit/t/tank.xml", "<theirs/>\n");
    ws.svn({"commit", "--quiet", "-m", "theirs", other});

    ws.write_entry(ws.entry("unit", "tank"), "<mine/>\n");
    EXPECT_EQ(ws.db().commit("mine wins", {}), "SUCCESS");
    EXPECT_EQ(ws.svn({"cat", ws.repository_url + "/unit/t/tank.xml"}), "<mine/>\n");
    EXPECT_EQ(ws.svn({"status", ws.wc + "/unit/t/tank.xml"}), "");
}

TEST(DatabaseCommit, SelectionKeepsTheOtherChanges) {
    SvnWorkspace ws;
    Database& db = ws.db();
    const kvl::DatabaseEntry tank = ws.entry("unit", "tank");
    ws.write_entry(tank, "<tank2/>");
    const kvl::DatabaseEntry jeep = db.create_entry(idstring("unit"), idstring("jeep"), {}, idstring("xml"));
    ws.write_entry(jeep, "<jeep/>");

    EXPECT_EQ(db.commit("tank only", Database::EntrySet{tank}), "SUCCESS");
    EXPECT_EQ(ws.svn({"cat", ws.repository_url + "/unit/t/tank.xml"}), "<tank2/>");
    EXPECT_EQ(local_xml(ws), "local: ADD unit/j/jeep.xml; MODIFY unit/j/jeep.xml;");
    EXPECT_EQ(changes(db), "ADD unit/j/jeep.xml;MODIFY unit/j/jeep.xml;");
    EXPECT_TRUE(db.find(idstring("unit"), idstring("jeep"), {}).valid());
    EXPECT_THAT(ws.svn({"cat", ws.repository_url + "/index.xml"}), Not(HasSubstr("jeep")));
}

TEST(DatabaseRevert, EmptySelectionDropsEveryChange) {
    SvnWorkspace ws;
    Database& db = ws.db();
    ws.write_entry(ws.entry("unit", "tank"), "<tank2/>");
    const kvl::DatabaseEntry jeep = db.create_entry(idstring("unit"), idstring("jeep"), {}, idstring("xml"));
    ws.write_entry(jeep, "<jeep/>");
    db.remove_entry(idstring("unit"), idstring("scout"), {});
    db.save(false);

    EXPECT_TRUE(db.revert({}));
    EXPECT_EQ(changes(db), "");
    EXPECT_EQ(local_xml(ws), "local:");
    EXPECT_EQ(ws.read("unit/t/tank.xml"), "<unit name=\"tank\"/>\n");
    EXPECT_FALSE(db.find(idstring("unit"), idstring("jeep"), {}).valid());
    EXPECT_TRUE(db.find(idstring("unit"), idstring("scout"), {}).valid());
}

TEST(DatabaseRevert, SelectionKeepsTheOthers) {
    SvnWorkspace ws;
    Database& db = ws.db();
    const kvl::DatabaseEntry tank = ws.entry("unit", "tank");
    ws.write_entry(tank, "<tank2/>");
    ws.write_entry(ws.entry("unit", "scout"), "<scout2/>");

    EXPECT_TRUE(db.revert(Database::EntrySet{tank}));
    EXPECT_EQ(changes(db), "MODIFY unit/s/scout.xml;");
    EXPECT_EQ(ws.read("unit/t/tank.xml"), "<unit name=\"tank\"/>\n");
    EXPECT_EQ(ws.read("unit/s/scout.xml"), "<scout2/>");
}

} // namespace
