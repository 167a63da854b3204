/*
 * Tests the task controller's task-list file: loading a missing, foreign-key, corrupt or non-list
 * file, saving with owner-only permissions and no leftover temporary, and round trips that keep
 * order, fields and the delegate. The fixture removes the task-list folder and routes Qt log
 * messages into a global list before each test, then restores the handler and clears the volume
 * override afterwards. The derived Remap fixture points external-volume lookup at a temporary
 * media tree with identity files, so updateTaskVolumePaths can be checked moving tagged paths to a
 * drive found under a new name. Schedule tests run under a fake clock and drain the main queue
 * before counting started tasks.
 */
#include "EngineTestSupport.h"
#include "NoDrivesAttached.h"
#include "OrdinaryUser.h"
#include "TaskRunFakes.h"

#include "DispatchTimer.h"

#include "ExternalVolumes.h"
#include "TaskController.h"
#include "TaskListCipher.h"
#include "UtilityFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Every Qt message since the fixture's SetUp, in arrival order; logged() searches it by prefix.
QStringList g_log;
// Installed as the Qt message handler; it keeps only the text, so type and context are lost and
// the previous handler sees nothing while a test runs.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log << text;
}

class TaskListFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts without a task list, and removing the whole folder also lets tests
        // check that load and save create it again.
        QDir(TaskController::taskListFolder()).removeRecursively();
        g_log.clear();
        // qInstallMessageHandler returns the handler it replaces, which TearDown puts back.
        previous_ = qInstallMessageHandler(captureLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous_);
        // Passing nullopt for both the mount bases and the mounted roots undoes any override set
        // by Remap or by a test, so later tests see the real volumes.
        ExternalVolumes::setOverride(std::nullopt, std::nullopt);
    }

    static TaskInfoPtr task(const QString& name)
    {
        // One source under the home folder named after the task, a tagged destination, password
        // "pw" and mode "None"; the positional arguments follow initWithValues' order, so a new
        // field there shifts every value after it.
        return TaskInfo::initWithValues(name, "", { "/home/ann/" + name }, "/media/ann/Backup;U", { "0" }, 1, "pw",
                                        "None", 0, 0, {}, {}, 0, 0, 10, 1, 0, 0, {}, false);
    }
    static void writeRaw(const QByteArray& bytes)
    {
        // The folder is created first because each test starts with it removed.
        QDir().mkpath(TaskController::taskListFolder());
        QFile f(TaskController::taskListPath());
        // ASSERT_TRUE in a void helper only returns from the helper, so the calling test keeps
        // running with no file written.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Encrypts with the given key and the default IV, then writes the result unchanged; any key
    // other than the default gives a file the controller cannot decrypt.
    static void writeEnciphered(const QByteArray& plain, const QByteArray& key = TaskListCipher::defaultKey())
    {
        QByteArray cipher;
        QString error;
        ASSERT_TRUE(TaskListCipher::encrypt(plain, key, TaskListCipher::defaultIv(), cipher, error));
        writeRaw(cipher);
    }
    static QStringList setAsideFiles()
    {
        // Only names starting "metadata.meta.bad-" count, which is how a set-aside copy differs
        // from the live list.
        return QDir(TaskController::taskListFolder()).entryList({ "metadata.meta.bad-*" }, QDir::Files);
    }
    static bool logged(const QString& prefix)
    {
        // Matching by prefix lets a check ignore the reason appended after the fixed text of a
        // message.
        for (const QString& line : g_log)
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    QtMessageHandler previous_ = nullptr;
    const NoDrivesAttached noDrives_;   // tests that mount drives set their own
};

} // namespace

// With no file, load returns an empty list, creates the folder and logs nothing, so a missing list
// is not treated as an error.
TEST_F(TaskListFile, MissingFileGivesEmptyListAndCreatesTheFolder)
{
    TaskController c;
    EXPECT_TRUE(c.loadTaskList().isEmpty());
    EXPECT_TRUE(QFileInfo(TaskController::taskListFolder()).isDir());
    EXPECT_TRUE(g_log.isEmpty());
}

TEST_F(TaskListFile, EmptyListIsOneBlockWithOwnerOnlyMode)
{
    TaskController c;
    ASSERT_TRUE(c.saveTaskList()); // creates the missing folder
    const QString path = TaskController::taskListPath();
    // An empty list must come out as exactly 16 bytes, the one block the test's name speaks of.
    EXPECT_EQ(QFileInfo(path).size(), 16);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means only the owner may read and
    // write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(c.loadTaskList().isEmpty());
    EXPECT_TRUE(setAsideFiles().isEmpty());
    // Only the file itself is left: no temporary behind.
    EXPECT_EQ(QDir(TaskController::taskListFolder()).entryList(QDir::Files | QDir::Hidden), QStringList { "metadata.meta" });
}

TEST_F(TaskListFile, SaveAndLoadKeepOrderFieldsAndDelegate)
{
    RecordingTaskDelegate delegate;
    TaskController c(&delegate);
    // b, a, c is not sorted, so a load that sorted by name would fail the order checks below.
    c.TaskArray = { task("b"), task("a"), task("c") };
    // Six thousand million exceeds the 32-bit range, so a narrowing anywhere in save or load would
    // show here.
    c.TaskArray[1]->totalSize = 6'000'000'000LL;
    c.TaskArray[1]->weekday = { 1, 7 };
    ASSERT_TRUE(c.saveTaskList());

    // The file is pretty-printed JSON under the fixed key.
    QFile f(TaskController::taskListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray plain;
    QString error;
    // Decrypting with the controller's own key and iv fields shows the file is written under
    // those.
    ASSERT_TRUE(TaskListCipher::decrypt(f.readAll(), c.key, c.iv, plain, error));
    // A line break followed by four spaces and a brace appears only in indented JSON, not in
    // compact output.
    EXPECT_TRUE(plain.contains("\n    {")) << plain.constData();

    // A second controller reading the same file must set every loaded task's delegate to the one
    // it was given.
    TaskController d(&delegate);
    const auto loaded = d.loadTaskList();
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0]->taskName, "b");
    EXPECT_EQ(loaded[1]->taskName, "a");
    EXPECT_EQ(loaded[2]->taskName, "c");
    EXPECT_EQ(loaded[1]->totalSize, 6'000'000'000LL);
    EXPECT_EQ(loaded[1]->weekday, (QList<qint64> { 1, 7 }));
    EXPECT_EQ(loaded[0]->password, "pw");
    for (const auto& t : loaded)
        EXPECT_EQ(t->taskInfoDelegate, &delegate);
}

TEST_F(TaskListFile, LoadedTaskInsideItsMinuteIsHandedOverOnce)
{
    // The clock stands at 7:15:10, inside the minute of the Daily 7:15 task written below, so
    // loading should start it once.
    ScopedFakeClock clock(localTime(2026, 12, 2, 7, 15, 10));
    {
        // The writer lives in its own scope, so its task and timer are destroyed before the list
        // is loaded.
        TaskController writer;
        auto t = TaskInfo::initWithValues("Due", "", { "/s" }, "/d", { "0" }, 1, "", "Daily", 7, 15, {}, {}, 0, 0, 0,
                                          0, 0, 0, {}, true);
        writer.TaskArray = { t };
        ASSERT_TRUE(writer.saveTaskList());
    }
    RecordingTaskDelegate delegate;
    TaskController c(&delegate);
    c.TaskArray = c.loadTaskList();
    ASSERT_EQ(c.TaskArray.size(), 1);
    // The start arrives asynchronously, so the test waits up to 5000 ms for the delegate to record
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.started.empty(); }, 5000));
    EXPECT_EQ(delegate.started[0], c.TaskArray[0].get());
    // A second check in the same minute must not start the task again; drainMainQueue lets any
    // queued start run before the count.
    c.TaskArray[0]->checkSchedule(); // the same minute again
    drainMainQueue();
    EXPECT_EQ(delegate.started.size(), 1u);
}

// A file under another key cannot be decrypted: load returns empty, logs the deserializing error
// and keeps the exact original bytes in one set-aside file.
TEST_F(TaskListFile, OtherKeyIsReportedAndSetAside)
{
    // Sixteen copies of one letter make a key that differs from the default key.
    writeEnciphered("[]", QByteArray(16, 'k'));
    QFile f(TaskController::taskListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();

    TaskController c;
    EXPECT_TRUE(c.loadTaskList().isEmpty());
    EXPECT_TRUE(logged("Error deserializing JSON: ")) << g_log.join('\n').toStdString();
    const QStringList aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(TaskController::taskListFolder() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
}

// After a corrupt file is set aside, the next save writes a fresh list while the set-aside copy
// still holds the garbage bytes.
TEST_F(TaskListFile, CorruptFileSurvivesTheNextSave)
{
    const QByteArray garbage("this is not a task list, 37 bytes ..");
    writeRaw(garbage);
    TaskController c;
    EXPECT_TRUE(c.loadTaskList().isEmpty());
    EXPECT_TRUE(logged("Error deserializing JSON: "));

    c.TaskArray = { task("new") };
    ASSERT_TRUE(c.saveTaskList());
    ASSERT_EQ(c.loadTaskList().size(), 1);
    const QStringList aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(TaskController::taskListFolder() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
}

TEST_F(TaskListFile, JsonThatIsNoListOfTasksLoadsNothingQuietly)
{
    // Each input is valid JSON but no list of task objects: an object, a list of a number, and a
    // list mixing an object with a string.
    for (const QByteArray& plain : { QByteArray(R"({"taskName": "x"})"), QByteArray("[1]"),
                                     QByteArray(R"([{"taskName": "x"}, "y"])") }) {
        SCOPED_TRACE(plain.constData());
        // The loop stays inside one fixture run, so folder and log are reset by hand for each
        // input.
        QDir(TaskController::taskListFolder()).removeRecursively();
        g_log.clear();
        writeEnciphered(plain);
        TaskController c;
        EXPECT_TRUE(c.loadTaskList().isEmpty());
        // Such input loads nothing without the deserializing message, yet one copy is still set
        // aside so the next save cannot destroy it.
        EXPECT_FALSE(logged("Error deserializing JSON: "));
        EXPECT_EQ(setAsideFiles().size(), 1); // kept, not overwritten by the next save
    }
}

// What a person meets whose task-list folder is not theirs to write: the save fails, one message
// for the saves of one action names the file and the reason, and the list in memory stays.
TEST_F(TaskListFile, AFailedSaveNamesTheFileAndTheReasonOnceAndKeepsTheList)
{
    // Only a run as root can drop to an ordinary user who lacks write access to a root-owned
    // folder.
    if (!OrdinaryUser::testsRunAsRoot())
        GTEST_SKIP() << "needs a folder the ordinary user may not write";
    ASSERT_TRUE(QDir().mkpath(TaskController::taskListFolder()));
    const QString documents = QFileInfo(TaskController::taskListFolder()).path();
    // Home, the list folder's parent and the folder itself get 0755, so the ordinary user can
    // reach the path but not write in the folder.
    for (const QString& folder : { QDir::homePath(), documents, TaskController::taskListFolder() })
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(OrdinaryUser::runInChild([] {
                  RecordingPresenter presenter;
                  TaskController c;
                  c.TaskArray = { task("x") };
                  // Two saves stand for the several saves of one action; the presenter must still
                  // show exactly one message.
                  const bool saved = c.saveTaskList() || c.saveTaskList();
                  const QString said = "The task list could not be saved to \"" + TaskController::taskListPath()
                      + "\": Permission denied. The tasks stay as they are while Zorvi runs, but what changes now is lost "
                        "when it quits, until the list can be saved.";
                  // The child reports only through its return value, so every check is folded into
                  // a single 0 or 1.
                  return !saved && presenter.shown.size() == 1 && presenter.shown.front().message == said
                          && presenter.shown.front().title == "Error" && c.TaskArray.size() == 1
                          && !QFileInfo::exists(TaskController::taskListPath())
                      ? 0
                      : 1;
              }),
              0);
    ::chmod(QFile::encodeName(QDir::homePath()).constData(), 0700);
}

// A folder at the list path cannot be read as a file: load logs the error, save fails, and the
// folder keeps its content.
TEST_F(TaskListFile, UnreadableFileIsNeverOverwritten)
{
    // Something that cannot be read as a file, whoever runs the test: a folder in its place.
    QDir().mkpath(TaskController::taskListPath() + "/inside");
    TaskController c;
    EXPECT_TRUE(c.loadTaskList().isEmpty());
    EXPECT_TRUE(logged("Error deserializing JSON: "));
    c.TaskArray = { task("x") };
    EXPECT_FALSE(c.saveTaskList());
    EXPECT_TRUE(QFileInfo(TaskController::taskListPath() + "/inside").isDir());
}

// ------------------------------------------------------------------ volume re-mapping

namespace {

// The mount bases are the fake user folder and its parent under tmp_; nothing counts as mounted
// until mount() is called.
class Remap : public TaskListFile {
protected:
    void SetUp() override
    {
        TaskListFile::SetUp();
        media_ = tmp_.path() + "/media/ann";
        ExternalVolumes::setOverride(QStringList { media_, tmp_.path() + "/media" }, QStringList {});
    }
    // Creates a drive root under media_ and writes the identity bytes into its identity file with
    // no line end, returning the root.
    QString volume(const QString& name, const QByteArray& identity)
    {
        const QString root = media_ + "/" + name;
        QDir().mkpath(root);
        QFile f(root + "/Zorvi.txt");
        f.open(QIODevice::WriteOnly);
        f.write(identity);
        return root;
    }
    // Replaces the mounted roots while keeping the same two bases.
    void mount(const QStringList& roots) { ExternalVolumes::setOverride(QStringList { media_, tmp_.path() + "/media" }, roots); }

    // tmp_ is declared before media_ and built before SetUp runs, so its path is ready when SetUp
    // derives media_.
    QTemporaryDir tmp_;
    QString media_;
};

} // namespace

// The drive with identity A is now mounted as "Backup 1" while another drive holds the old name,
// so only paths tagged A may move.
TEST_F(Remap, DriveUnderANewNameMovesSourcesAndDestination)
{
    const QString root = volume("Backup 1", "UUID-A");
    volume("Backup", "UUID-OLD"); // another drive that now uses the old name
    mount({ media_ + "/Backup", root });

    RecordingTaskDelegate delegate;
    TaskController c(&delegate);
    int refreshed = 0;
    c.refreshTaskListsKeepSelection = [&] { ++refreshed; };
    auto t = task("T");
    t->backupSrc = { media_ + "/Backup/Docs;UUID-A", "/home/ann/Notes", media_ + "/Backup/Other;UUID-B",
                     media_ + "/Backup 1/Here;UUID-A" };
    t->backupDest = media_ + "/Backup//Dest/;UUID-A";
    c.TaskArray = { t };

    c.updateTaskVolumePaths(true);

    ASSERT_EQ(c.TaskArray.size(), 1);
    const auto& moved = c.TaskArray[0];
    // The task is replaced by a new object, which must keep the delegate.
    EXPECT_NE(moved, t);
    EXPECT_EQ(moved->taskInfoDelegate, &delegate);
    // The untagged home path and the B-tagged path stay; the A path already on "Backup 1" keeps
    // its place.
    EXPECT_EQ(moved->backupSrc, (QStringList { media_ + "/Backup 1/Docs;UUID-A", "/home/ann/Notes",
                                               media_ + "/Backup/Other;UUID-B", media_ + "/Backup 1/Here;UUID-A" }));
    // Doubled and trailing slashes in the old destination are dropped in the moved one.
    EXPECT_EQ(moved->backupDest, media_ + "/Backup 1/Dest;UUID-A");
    EXPECT_EQ(refreshed, 1);

    // A fresh controller reading the file shows the moved paths were saved.
    TaskController reread;
    const auto loaded = reread.loadTaskList();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0]->backupSrc, moved->backupSrc);
    EXPECT_EQ(loaded[0]->backupDest, moved->backupDest);
}

TEST_F(Remap, WholeComponentsOnly)
{
    // "Backup" must not be taken for the root of "Backup1".
    const QString root = volume("Backup", "UUID-A");
    mount({ root });
    TaskController c;
    auto t = task("T");
    t->backupSrc = { media_ + "/Backup1/Docs;UUID-A" };
    c.TaskArray = { t };
    c.updateTaskVolumePaths(false);
    // The old root is "Backup1" as a whole component, so only the "Docs" tail is carried to the
    // mounted "Backup".
    EXPECT_EQ(c.TaskArray[0]->backupSrc, QStringList { media_ + "/Backup/Docs;UUID-A" });
}

// Two drives share one identity, one holds "#", one is empty: none of these names a single drive,
// so paths on the missing "Gone" root keep their values.
TEST_F(Remap, AmbiguousIdentitiesMoveNothing)
{
    const QString twinA = volume("TwinA", "UUID-T");
    const QString twinB = volume("TwinB", "UUID-T");
    const QString hashed = volume("Hashed", "#");
    const QString empty = volume("Empty", "");
    mount({ twinA, twinB, hashed, empty });

    TaskController c;
    auto t = task("T");
    const QStringList sources { media_ + "/Gone/a;UUID-T", media_ + "/Gone/b;#", media_ + "/Gone/c;" };
    t->backupSrc = sources;
    t->backupDest = media_ + "/Gone/d;#";
    c.TaskArray = { t };
    c.updateTaskVolumePaths(false);
    EXPECT_EQ(c.TaskArray[0]->backupSrc, sources);
    EXPECT_EQ(c.TaskArray[0]->backupDest, media_ + "/Gone/d;#");
}

// With nothing mounted, the task object and its running schedule timer stay, yet the list file is
// still written.
TEST_F(Remap, NothingMountedKeepsTasksAndTimersButSaves)
{
    ScopedFakeClock clock(localTime(2026, 12, 1, 8, 0));
    mount({});
    TaskController c;
    auto t = task("T");
    t->scheduleMode = "Daily";
    t->startScheduleTimer(true);
    c.TaskArray = { t };
    c.updateTaskVolumePaths(false);
    ASSERT_EQ(c.TaskArray[0], t);
    ASSERT_TRUE(t->scheduleTimer);
    EXPECT_FALSE(t->scheduleTimer->isCancelled());
    EXPECT_TRUE(QFileInfo::exists(TaskController::taskListPath()));
}

TEST_F(Remap, RebuildStopsTheOldScheduleAndSkipsTheCurrentMinute)
{
    // At 9:30:30 the Daily 9:30 task is inside its minute; rebuilding must drop the old timer, and
    // the replacement must not start in this minute.
    ScopedFakeClock clock(localTime(2026, 12, 2, 9, 30, 30));
    const QString root = volume("Backup", "UUID-A");
    mount({ root });
    RecordingTaskDelegate delegate;
    TaskController c(&delegate);
    auto t = TaskInfo::initWithValues("T", "", { root + "/x;UUID-A" }, "/d", { "0" }, 1, "", "Daily", 9, 30, {}, {},
                                      0, 0, 0, 0, 0, 0, {}, true);
    c.TaskArray = { t };
    c.updateTaskVolumePaths(false);
    EXPECT_FALSE(t->scheduleTimer);
    ASSERT_NE(c.TaskArray[0], t);
    c.TaskArray[0]->checkSchedule();
    drainMainQueue();
    EXPECT_TRUE(delegate.started.empty());
}
