/*
 * Drives the task editor and its source picker through their widgets and public calls, then checks
 * what came out. SetUp builds a small tree in a temporary directory and installs a recording sink
 * on the shared reporter. Each test opens an editor with a recording delegate, feeds it sources, a
 * destination and advanced settings, and presses Done. It then reads the tasks and action words
 * the delegate got, the error requests the presenter recorded and the analytics events. Done
 * finishes only after the editor has measured the sources, so every press goes through the
 * fixture's done(), which waits for that.
 */
#include "AddTaskBoxViewController.h"
#include "AddTaskBoxButton.h"
#include "AddTaskSmallBoxButton.h"
#include "Controls.h"
#include "PasswordRules.h"
#include "ExternalVolumes.h"
#include "ElidedLabel.h"
#include "SourcePickerDialog.h"
#include "TaskPagesTestSupport.h"
#include "TestFiles.h"
#include "UtilityFunctions.h"
#include "VolumeIdentity.h"
#include "customizeButton.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QToolButton>
#include <QUrl>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QTreeView>
#include <sys/mount.h>
#include <unistd.h>

using namespace taskpages;

namespace {
// Creates or truncates the file and fills it with the given number of 'x' bytes. An ASSERT inside
// a void helper returns only from the helper, so SetUp carries on after a failed open.
void writeFile(const QString& path, int bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}
} // namespace

// Fixture shared by every test here. The presenter and delegate record what an editor does, and
// guard tracks the most recently opened editor so a test can tell when it has gone away.
class EditorTest : public ::testing::Test {
protected:
    // Byte sizes are chosen so sums can be checked: one.txt 10, two.txt 20, folder/a.bin 100,
    // folder/inner/b.bin 200. Picking one.txt, folder and two.txt therefore totals 10 + 20 + 100 +
    // 200 = 330.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        QDir(root).mkpath("src/folder/inner");
        QDir(root).mkpath("dest");
        QDir(root).mkpath("other");
        writeFile(root + "/src/one.txt", 10);
        writeFile(root + "/src/two.txt", 20);
        writeFile(root + "/src/folder/a.bin", 100);
        writeFile(root + "/src/folder/inner/b.bin", 200);
        sink = std::make_shared<RecordingSink>();
        GoogleReporter::shared().setSink(sink);
    }
    // Detaches the sink so nothing reported after this test lands in this fixture's sink.
    void TearDown() override { GoogleReporter::shared().setSink(nullptr); }

    // An editor with its delegate, shown as the pages show it.
    AddTaskBoxViewController* open(const TaskInfoPtr& task = nullptr)
    {
        // A null task opens an editor for a new task; a given task opens it in modify mode on that
        // task.
        auto* editor = new AddTaskBoxViewController(nullptr, task);
        editor->boxDelegate = &box;
        // present() fails for a task the editor cannot show, such as one without a destination,
        // and the helper then returns null without setting guard.
        if (!editor->present())
            return nullptr;
        // QPointer turns null if the editor deletes itself, which done() and several checks rely
        // on.
        guard = editor;
        return editor;
    }
    // Presses Done and waits for the sources to be summed.
    void done(AddTaskBoxViewController* editor)
    {
        // Controls are found by object name, so renaming a widget in the editor breaks these
        // lookups.
        QTest::mouseClick(control<customizeButton>(editor, "doneButton"), Qt::LeftButton);
        // Waits up to ten seconds for the editor to be deleted or to finish measuring. guard is
        // tested first, so editor is not touched once it has been deleted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull() || !editor->isMeasuring(); }, 10000));
        // Lets work queued on the main thread run, so delegate callbacks that follow measuring
        // have arrived before the test checks them.
        drainMainQueue();
    }

    // Removed with everything in it when the fixture is destroyed.
    QTemporaryDir dir;
    QString root;
    RecordingPresenter presenter;
    RecordingBoxDelegate box;
    std::shared_ptr<RecordingSink> sink;
    QPointer<AddTaskBoxViewController> guard;
};

// A new task must carry the chosen paths, per-path ids, counts, total size and the advanced
// settings, and must log one schedule event and one security event.
TEST_F(EditorTest, NewTaskCarriesCountsSizesIdsAndTheSettings)
{
    auto* editor = open();
    ASSERT_NE(editor, nullptr);
    // A fresh editor defaults to backing up at once and to the no-password marker.
    EXPECT_FALSE(editor->isModifyMode);
    EXPECT_TRUE(control<QCheckBox>(editor, "backupImmediatelyCheck")->isChecked());
    EXPECT_EQ(editor->password, PasswordRules::noPasswordMarker());

    // Sources keep the order given. The second argument says which button made the choice; either
    // way the large source box hides once any source is listed.
    editor->addSourcePaths({ root + "/src/one.txt", root + "/src/folder", root + "/src/two.txt" }, true);
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "sourceBoxBtn")->isHidden());
    EXPECT_EQ(control<QListWidget>(editor, "leftBoxTableView")->count(), 3);
    // The Add Files title changes only after the sources have been counted off the main flow,
    // hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<AddTaskSmallBoxButton>(editor, "AddFileBtn")->text().startsWith("Add Files("); }, 5000));
    editor->chooseDestination(root + "/dest", true);
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "destinationBoxBtn")->isHidden());
    EXPECT_TRUE(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->text().startsWith("Change Destination ("));
    EXPECT_TRUE(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->text().contains("available"));
    // Function 3 with a password and a Daily schedule at 7:30; this function shows up below as the
    // "Compress And Encrypt" security event.
    editor->sendAdvInfo(3, "Abcd1234", "Daily", 7, 30, {}, {});
    QTest::keyClicks(control<QLineEdit>(editor, "taskName_field"), "Docs");
    done(editor);

    ASSERT_EQ(box.tasks.size(), 1u);
    EXPECT_EQ(box.actions[0], "AddDo");
    const TaskInfoPtr t = box.tasks[0];
    EXPECT_EQ(t->taskName, "Docs");
    EXPECT_EQ(t->backupSrc, QStringList({ root + "/src/one.txt", root + "/src/folder", root + "/src/two.txt" }));
    EXPECT_EQ(t->backupDest, root + "/dest");
    // Ids are numbered from 0 in source order, one per path.
    EXPECT_EQ(t->backupId, QStringList({ "0", "1", "2" }));
    // Top-level entries are counted: two files and one folder. totalSize also sums what lies
    // inside the folder, giving 330.
    EXPECT_EQ(t->fileCount, 2);
    EXPECT_EQ(t->directoryCount, 1);
    EXPECT_EQ(t->totalSize, 330);
    EXPECT_EQ(t->function, 3);
    EXPECT_EQ(t->password, "Abcd1234");
    EXPECT_EQ(t->scheduleMode, "Daily");
    EXPECT_EQ(t->hour, 7);
    EXPECT_EQ(t->minute, 30);
    // A new task has no history: status 0 and an empty last-backup date.
    EXPECT_EQ(t->backupStatus, 0);
    EXPECT_EQ(t->lastBackupDate, "");
    // After a successful Done the editor is hidden or already deleted.
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());

    // Exactly two events, in this order: the schedule mode, then the security setting.
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[0].category, "Task Schedule");
    EXPECT_EQ(sink->events[0].action, "Daily");
    EXPECT_EQ(sink->events[1].category, "Task Security");
    EXPECT_EQ(sink->events[1].action, "Compress And Encrypt");
    // The Daily schedule gave the task a running timer; stopping it keeps it from firing after the
    // test.
    t->stopScheduleTimer();
}

// The action word is "Add" when the backup-at-once box is unchecked, against "AddDo" in the test
// above. Without advanced settings the function is 1 and the password stays the no-password
// marker.
TEST_F(EditorTest, ActionWordFollowsModeAndCheckbox)
{
    auto* editor = open();
    // The large boxes show only while their side is empty, whichever button chose.
    EXPECT_FALSE(control<AddTaskBoxButton>(editor, "sourceBoxBtn")->isHidden());
    editor->addSourcePaths({ root + "/src/one.txt" }, false);
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "sourceBoxBtn")->isHidden());
    EXPECT_FALSE(control<QListWidget>(editor, "leftBoxTableView")->isHidden());
    editor->chooseDestination(root + "/dest", false);
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "destinationBoxBtn")->isHidden());
    QTest::keyClicks(control<QLineEdit>(editor, "taskName_field"), "Plain");
    control<QCheckBox>(editor, "backupImmediatelyCheck")->setChecked(false);
    done(editor);
    ASSERT_EQ(box.actions.size(), 1u);
    EXPECT_EQ(box.actions[0], "Add");
    EXPECT_EQ(box.tasks[0]->function, 1);
    EXPECT_EQ(box.tasks[0]->password, PasswordRules::noPasswordMarker());
}

// The old task carries a last-backup date, status fields of 1, an OTB flag of 1 and a fixed source
// list, so each can be seen surviving or being reset.
TEST_F(EditorTest, ModifyKeepsTheNameAndTheHistoryWhenNothingEssentialChanged)
{
    auto old = TaskInfo::initWithValues("Kept", "2026-01-02, 3:04 PM", { root + "/src/one.txt" }, root + "/dest", { "0" }, 2,
                                        PasswordRules::noPasswordMarker(), "None", -1, -1, {}, {}, 1, 1, 10, 1, 0, 1,
                                        { "fixed" }, false);
    auto* editor = open(old);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isModifyMode);
    // In modify mode the name cannot be edited, and both large boxes are hidden because the task
    // already has sources and a destination.
    EXPECT_FALSE(control<QLineEdit>(editor, "taskName_field")->isEnabled());
    EXPECT_EQ(control<QLineEdit>(editor, "taskName_field")->text(), "Kept");
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "sourceBoxBtn")->isHidden());
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "destinationBoxBtn")->isHidden());
    EXPECT_EQ(control<QListWidget>(editor, "leftBoxTableView")->count(), 1);
    done(editor);
    ASSERT_EQ(box.tasks.size(), 1u);
    EXPECT_EQ(box.actions[0], "ModifyDo");
    // Modifying hands back a new task object and leaves the old one as it was, so the same old
    // task can be reopened below.
    EXPECT_NE(box.tasks[0], old);
    EXPECT_EQ(box.tasks[0]->backupStatus, 1);
    EXPECT_EQ(box.tasks[0]->restoreStatus, 1);
    EXPECT_EQ(box.tasks[0]->lastBackupDate, "2026-01-02, 3:04 PM");
    EXPECT_EQ(box.tasks[0]->isOtbChecked, 1);
    EXPECT_EQ(box.tasks[0]->fixedSourcePaths, QStringList({ "fixed" }));

    // A new source starts a new history.
    auto* again = open(old);
    again->addSourcePaths({ root + "/src/two.txt" }, false);
    control<QCheckBox>(again, "backupImmediatelyCheck")->setChecked(false);
    done(again);
    ASSERT_EQ(box.tasks.size(), 2u);
    EXPECT_EQ(box.actions[1], "Modify");
    EXPECT_EQ(box.tasks[1]->backupStatus, 0);
    EXPECT_EQ(box.tasks[1]->lastBackupDate, "");
    EXPECT_EQ(box.tasks[1]->isOtbChecked, 0);
    EXPECT_EQ(box.tasks[1]->fixedSourcePaths, QStringList({ "fixed" })) << "the backup on the drive is still there";

    // Another destination is another backup folder: nothing of the old one is the task's.
    auto* moved = open(old);
    moved->chooseDestination(root + "/other", false);
    done(moved);
    ASSERT_EQ(box.tasks.size(), 3u);
    EXPECT_TRUE(box.tasks[2]->fixedSourcePaths.isEmpty());
}

TEST_F(EditorTest, ATaskWithoutDestinationClosesTheEditorAtOnce)
{
    // makeTask with an empty destination; present() refuses it, so open() returns null.
    auto bad = makeTask("NoDest", 1, 0, 0, QString());
    EXPECT_EQ(open(bad), nullptr);
}

// Each refused name (empty, ".", "..", a slash, a tab or a newline) gives one Error that mentions
// the task name, and the editor stays open with no task handed over.
TEST_F(EditorTest, UnsafeNamesAreRefused)
{
    auto* editor = open();
    editor->addSourcePaths({ root + "/src/one.txt" }, false);
    editor->chooseDestination(root + "/dest", false);
    for (const QString& name : { QString(), QString("."), QString(".."), QString("a/b"), QString("a\tb"), QString("x\ny") }) {
        control<QLineEdit>(editor, "taskName_field")->setText(name);
        // Cleared on every pass so the count below belongs to this name alone.
        presenter.requests.clear();
        done(editor);
        ASSERT_EQ(presenter.requests.size(), 1u) << name.toStdString();
        EXPECT_EQ(presenter.requests[0].title, "Error");
        EXPECT_TRUE(presenter.requests[0].message.contains("task name")) << presenter.lastMessage().toStdString();
    }
    EXPECT_TRUE(box.tasks.empty());
    EXPECT_TRUE(editor->isVisible());
}

// Missing sources are reported first and a missing destination second, each before any check of
// free space.
TEST_F(EditorTest, MissingSourcesOrDestinationAreNamedBeforeAnySpaceCheck)
{
    auto* editor = open();
    QTest::keyClicks(control<QLineEdit>(editor, "taskName_field"), "T");
    done(editor);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_FALSE(presenter.lastMessage().contains("Not enough space"));
    EXPECT_TRUE(presenter.lastMessage().contains("file or folder"));
    editor->addSourcePaths({ root + "/src/one.txt" }, false);
    done(editor);
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_TRUE(presenter.lastMessage().contains("destination"));
    EXPECT_FALSE(presenter.lastMessage().contains("Not enough space"));
    EXPECT_TRUE(box.tasks.empty());
}

TEST_F(EditorTest, RootIsRefusedAsSourceAndDestination)
{
    auto* editor = open();
    // Only the "/" entry is refused. The paths around it stay, leaving two sources, and the list
    // still hides the large box.
    editor->addSourcePaths({ root + "/src/one.txt", "/", root + "/src/two.txt" }, true);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].title, "Error");
    EXPECT_EQ(presenter.requests[0].imageName, "ic_log_lable");
    EXPECT_EQ(presenter.requests[0].message, "You can't use the system root directory as source");
    EXPECT_EQ(editor->sourcePathArray.size(), 2);
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "sourceBoxBtn")->isHidden());

    // The wording differs with the second argument: "system root" for false, "the system root
    // directory" for true. Either way the destination stays empty and its large box stays shown.
    editor->chooseDestination("/", false);
    EXPECT_EQ(presenter.lastMessage(), "You can't use system root as destination");
    editor->chooseDestination("/", true);
    EXPECT_EQ(presenter.lastMessage(), "You can't use the system root directory as destination");
    EXPECT_TRUE(editor->destinationPath.isEmpty());
    EXPECT_FALSE(control<AddTaskBoxButton>(editor, "destinationBoxBtn")->isHidden());
}

// A source inside the folder the task would make (destination plus task name, here dest/Job) is
// refused with one Error and no task.
TEST_F(EditorTest, SourcesOverlappingTheTaskFolderAreRefused)
{
    QDir(root).mkpath("dest/Job/old");
    auto* editor = open();
    QTest::keyClicks(control<QLineEdit>(editor, "taskName_field"), "Job");
    editor->addSourcePaths({ root + "/dest/Job/old" }, false);
    editor->chooseDestination(root + "/dest", false);
    done(editor);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].title, "Error");
    EXPECT_TRUE(box.tasks.empty());

    // A destination inside a source.
    auto* other = open();
    QTest::keyClicks(control<QLineEdit>(other, "taskName_field"), "Other");
    other->addSourcePaths({ root + "/src" }, false);
    other->chooseDestination(root + "/src/folder", false);
    done(other);
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_TRUE(box.tasks.empty());
}

// The advanced dialog reopens on the task's schedule first, then on whatever sendAdvInfo last
// gave. Here Weekly shows at index 2 and Monthly at 3, and function 1 leaves compression
// unchecked.
TEST_F(EditorTest, AdvancedSettingsReopenOnTheLastAnswer)
{
    auto old = makeTask("Old", 2);
    old->scheduleMode = "Weekly";
    old->hour = 9;
    old->minute = 5;
    old->weekday = { 2, 4 };
    auto* editor = open(old);
    QTest::mouseClick(control<QPushButton>(editor, "AdvanceBtn"), Qt::LeftButton);
    AdvanceViewController* first = editor->advancedDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(control<QComboBox>(first, "scheduleModeCombo")->currentIndex(), 2);
    // Each dialog is closed before the button is pressed again, so advancedDialog() then returns
    // the new one.
    first->close();

    editor->sendAdvInfo(1, PasswordRules::noPasswordMarker(), "Monthly", 1, 2, { 3 }, {});
    QTest::mouseClick(control<QPushButton>(editor, "AdvanceBtn"), Qt::LeftButton);
    AdvanceViewController* second = editor->advancedDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(control<QComboBox>(second, "scheduleModeCombo")->currentIndex(), 3);
    EXPECT_FALSE(control<QCheckBox>(second, "compressCheckbox")->isChecked());
    second->close();
}

// Return in the name field must not press the advanced-settings link or Done. The window must be
// exposed first so setFocus takes effect.
TEST_F(EditorTest, EnterInTheNameFieldPressesNoButton)
{
    auto* editor = open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    control<QLineEdit>(editor, "taskName_field")->setFocus();
    QTest::keyClick(control<QLineEdit>(editor, "taskName_field"), Qt::Key_Return);
    EXPECT_EQ(editor->advancedDialog(), nullptr) << "the link opened the advanced settings";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(box.tasks.empty());
    // Cancel closes this editor, since no Done was pressed.
    editor->taskCancelClicked();
}

TEST_F(EditorTest, SourcePickerHandsOverFilesAndFoldersTogether)
{
    // The picker is started in the src folder and reports every choice through one pathsChosen
    // signal.
    SourcePickerDialog picker(nullptr, root + "/src");
    QStringList chosen;
    QObject::connect(&picker, &SourcePickerDialog::pathsChosen, [&](const QStringList& p) { chosen = p; });
    picker.open();
    EXPECT_EQ(picker.windowTitle(), "Choose a source file/folder");
    // Nothing chosen: Open keeps the picker up.
    control<QTreeView>(picker, "view")->selectionModel()->clearSelection();
    picker.accept();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(picker.isVisible());

    // QFileSystemModel loads folders in the background; selecting before the folder's index exists
    // would select nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.model->index(root + "/src/folder").isValid(); }, 5000));
    picker.selectPaths({ root + "/src/one.txt", root + "/src/folder" });
    QTest::mouseClick(control<QPushButton>(picker, "openButton"), Qt::LeftButton);
    // File and folder come together in one list, with the folder ahead of the file rather than in
    // the order they were selected; the picker then closes.
    EXPECT_EQ(chosen, QStringList({ root + "/src/folder", root + "/src/one.txt" }));
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(EditorTest, PickersStartAtHomeWithNothingChosenAndListTheVolumes)
{
    QDir(root).mkpath("media/Drive");
    // The first list gives the folder under which drives appear, and the second the drives
    // themselves. The scope guard clears the override even when an assertion ends the test early.
    ExternalVolumes::setOverride(QStringList { root + "/media" }, QStringList { root + "/media/Drive" });
    auto restore = qScopeGuard([] { ExternalVolumes::setOverride(std::nullopt, std::nullopt); });

    SourcePickerDialog picker;
    picker.open();
    // Opened with no folder, the picker starts at home with nothing chosen and Open disabled.
    EXPECT_EQ(picker.currentFolder(), QDir::homePath());
    EXPECT_EQ(picker.model->filePath(control<QTreeView>(picker, "view")->rootIndex()), QDir::homePath());
    EXPECT_TRUE(picker.selectedPaths().isEmpty());
    EXPECT_FALSE(control<QPushButton>(picker, "openButton")->isEnabled());
    QStringList placeFolders;
    for (int i = 0; i < control<QListWidget>(picker, "places")->count(); ++i)
        placeFolders << control<QListWidget>(picker, "places")->item(i)->data(Qt::UserRole).toString();
    // Places are home, the file-system root, then each listed drive, read from each item's
    // UserRole data.
    EXPECT_EQ(placeFolders, (QStringList { QDir::homePath(), "/", root + "/media/Drive" }));

    // Choosing enables Open; going elsewhere drops the choice again.
    picker.setCurrentFolder(root + "/src");
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.model->index(root + "/src/one.txt").isValid(); }, 5000));
    picker.selectPaths({ root + "/src/one.txt" });
    EXPECT_TRUE(control<QPushButton>(picker, "openButton")->isEnabled());
    // Going up one level, from src to the temporary root, drops the selection and disables Open
    // again.
    QTest::mouseClick(control<QToolButton>(picker, "upButton"), Qt::LeftButton);
    EXPECT_EQ(picker.currentFolder(), root);
    EXPECT_FALSE(control<QPushButton>(picker, "openButton")->isEnabled());

    // The destination chooser offers the same places.
    auto* editor = open();
    // The destination chooser is a QFileDialog owned by the editor. It starts at home and lists
    // the same drive in its sidebar; reject() dismisses it.
    QTest::mouseClick(control<AddTaskSmallBoxButton>(editor, "changeDestBtn"), Qt::LeftButton);
    auto* chooser = editor->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->directory().absolutePath(), QDir::homePath());
    EXPECT_TRUE(chooser->sidebarUrls().contains(QUrl::fromLocalFile(root + "/media/Drive")));
    chooser->reject();
}

TEST_F(EditorTest, DestinationButtonTitleIsNeverCutAtItsStart)
{
    auto* editor = open();
    // Every line starts as it should and fits inside the button's padding (15 a side).
    const auto readable = [&](int width) {
        const QStringList lines = control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->text().split('\n');
        EXPECT_TRUE(lines[0].startsWith("Change"));
        for (const QString& line : lines)
            EXPECT_LE(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->fontMetrics().horizontalAdvance(line), width - 30) << line.toStdString();
        return lines.size();
    };
    editor->chooseDestination(root + "/dest", false);
    // The tooltip always holds the whole title, whatever wrapping the text gets.
    const QString whole = control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->toolTip();
    EXPECT_TRUE(whole.startsWith("Change Destination (")) << whole.toStdString();
    EXPECT_TRUE(whole.endsWith(" available)")) << whole.toStdString();
    if (readable(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->width()) == 1) {
        EXPECT_EQ(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->text(), whole);
    }

    // Too narrow for one line: two lines, and a button tall enough for them.
    control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->setFixedWidth(150);
    // The title is laid out when a destination is chosen, so it is chosen again after narrowing
    // the button to 150 pixels.
    editor->chooseDestination(root + "/dest", false);
    EXPECT_EQ(readable(150), 2);
    // The wrap falls before the parenthesis, and the button grows to at least two line spacings.
    EXPECT_TRUE(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->text().split('\n').at(1).startsWith("("));
    EXPECT_GE(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->height(), 2 * control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->fontMetrics().lineSpacing());
    EXPECT_EQ(control<AddTaskSmallBoxButton>(editor, "changeDestBtn")->toolTip(), whole);
}

TEST_F(EditorTest, VolumesWithoutAUsableIdentityAreRefusedAndTheRestOfTheChoiceDropped)
{
    QDir(root).mkpath("media/Good/Files");
    // Both the media folder and the Good drive exist; Gone lies under the media folder but has no
    // directory, so its identity file cannot be written.
    ExternalVolumes::setOverride(QStringList { root + "/media" }, QStringList { root + "/media/Good" });
    auto* editor = open();
    // "Gone" has no folder, so its identity file cannot be written.
    editor->addSourcePaths({ root + "/src/one.txt", root + "/media/Good/Files", root + "/media/Gone/Photos",
                             root + "/src/two.txt" },
                           true);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].title, "Error");
    EXPECT_EQ(presenter.requests[0].imageName, "ic_log_lable");
    // The refused path is shown relative to the media folder, with a trailing slash and a leading
    // space.
    EXPECT_EQ(presenter.requests[0].message, " \"Gone/Photos/\" as the source path: Permission denied.");
    // Of the four paths, the two before the refused one are kept and two.txt after it is dropped.
    // The drive folder is stored as its path, then ";" and the drive's identity.
    ASSERT_EQ(editor->sourcePathArray.size(), 2);
    EXPECT_EQ(editor->sourcePathArray[0], root + "/src/one.txt");
    EXPECT_TRUE(editor->sourcePathArray[1].startsWith(root + "/media/Good/Files;"));
    EXPECT_GT(editor->sourcePathArray[1].size(), (root + "/media/Good/Files;").size());
    EXPECT_TRUE(control<AddTaskBoxButton>(editor, "sourceBoxBtn")->isHidden()); // sources are listed: the box must not cover them

    // The same identity rule holds for the destination: Gone is refused and Good is stored with
    // its identity after ";".
    editor->chooseDestination(root + "/media/Gone", true);
    EXPECT_EQ(presenter.lastMessage(), " \"Gone/\" as the destination path: Permission denied.");
    EXPECT_TRUE(editor->destinationPath.isEmpty());
    editor->chooseDestination(root + "/media/Good", true);
    EXPECT_TRUE(editor->destinationPath.startsWith(root + "/media/Good;"));

    // A path with ";" would be read back as another folder: it is refused, as a source and as
    // the destination, and what was chosen stays.
    QDir(root).mkpath("Music;Live");
    presenter.requests.clear();
    editor->addSourcePaths({ root + "/Music;Live" }, false);
    editor->chooseDestination(root + "/Music;Live", false);
    ASSERT_EQ(presenter.requests.size(), 2u);
    // The message shows the cleaned path without its first character and with a trailing slash.
    const QString shown = " \"" + QDir::cleanPath(root + "/Music;Live").mid(1) + "/\" ";
    EXPECT_EQ(presenter.requests[0].message, shown + "as the source path: a task cannot keep a path that holds \";\". Rename the "
                                                     "folder so that its path holds none, then choose it again.");
    EXPECT_EQ(presenter.requests[1].message, shown + "as the destination path: a task cannot keep a path that holds \";\". "
                                                     "Rename the folder so that its path holds none, then choose it again.");
    // Both refusals leave the earlier choices untouched, and the label shows the destination
    // without its identity part.
    EXPECT_EQ(editor->sourcePathArray.size(), 2);
    EXPECT_TRUE(editor->destinationPath.startsWith(root + "/media/Good;"));
    EXPECT_EQ(control<ElidedLabel>(editor, "destPathTextLabel")->text(), root + "/media/Good");
    // Reset by hand here, so an earlier failed assertion leaves the override in place.
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

// What the editor makes of a drive's identity file when one of its folders is chosen: an empty
// file gets a new identity in its place (and the task list hears of it), a file it cannot use
// refuses the drive and says why; nothing is ever written through a link.
TEST_F(EditorTest, AChosenFolderOfADriveGetsAnIdentityOnlyWhereItsIdentityFileCanCarryOne)
{
    const QString media = root + "/media";
    // Only the media folder is set, with no drives listed, so each card below is found as a folder
    // under it.
    ExternalVolumes::setOverride(QStringList { media }, QStringList {});
    const QString elsewhere = root + "/other/elsewhere.txt";
    // Root writes anywhere but on a read-only file system: the write-protected card is one.
    QStringList readOnlyMounts;
    // Every mount made below, bind or tmpfs, is lazily detached at the end, and the volume
    // override is cleared.
    const auto cleanup = qScopeGuard([&] {
        for (const QString& point : std::as_const(readOnlyMounts))
            ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
        ExternalVolumes::setOverride(std::nullopt, std::nullopt);
    });
    // Needs root. Bind-mounts the card onto itself, records it for cleanup once that succeeds,
    // then remounts the bind read-only. Returns false if any step fails.
    const auto writeProtect = [&](const QString& card) {
        const QByteArray point = QFile::encodeName(card);
        if (::geteuid() != 0 || ::mount(point.constData(), point.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        readOnlyMounts << card;
        return ::mount(nullptr, point.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    // card names the folder under media, make prepares the identity file, and refusal is the
    // reason expected in the message.
    struct Case {
        const char* card;
        std::function<void(const QString& file)> make;
        const char* refusal;   // the reason given, or null when the folder is taken
    };
    // Builds a make function that writes the given bytes into the identity file.
    const auto holding = [](const QByteArray& text) { return [text](const QString& f) { ::writeFile(f, text); }; };
    // Only an empty file and a missing file are accepted; every other case must be refused with
    // its own reason.
    const QList<Case> cases {
        { "Empty", [](const QString& f) { QFile(f).open(QIODevice::WriteOnly); }, nullptr },
        { "Missing", [](const QString&) {}, nullptr },
        { "Folder", [](const QString& f) { QDir().mkpath(f); }, "it is a folder" },
        { "Dangling", [](const QString& f) { QFile::link("/nonexistent/zorvi", f); }, "it is a link that leads nowhere" },
        { "LinkToEmpty", [&](const QString& f) { QFile(elsewhere).open(QIODevice::WriteOnly); QFile::link(elsewhere, f); },
          "it is a link to an empty file" },
        { "Hash", holding("#"), "it holds \"#\", which marks a drive without an identity" },
        { "LeadingSemicolon", holding(";X"), "it holds \";\", which a task cannot keep in an identity" },
        { "TwoParts", holding("AB;CD"), "it holds \";\", which a task cannot keep in an identity" },
        { "TooLong", holding(QByteArray(VolumeIdentity::kMaxBytes + 1, 'A')),
          "it holds more than 1024 bytes, more than an identity has" },
        { "WriteProtected", [](const QString& f) { QFile(f).open(QIODevice::WriteOnly); }, "write-protected" },
        { "Full", [](const QString&) {}, "full" },
    };
    // A small file system of its own at the card, filled up; its file left empty.
    const auto fill = [&](const QString& card) {
        // Needs root. A 16 KiB tmpfs mounted on the card hides what was there, so DCIM and an
        // empty identity file are made again before filling.
        const QByteArray point = QFile::encodeName(card);
        if (::geteuid() != 0 || ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=16k") != 0)
            return false;
        readOnlyMounts << card;
        QDir().mkpath(card + "/DCIM");
        QFile(card + "/Zorvi.txt").open(QIODevice::WriteOnly);
        QFile filler(card + "/DCIM/photos");
        filler.open(QIODevice::WriteOnly);
        // Writes 4 KiB blocks until a write or flush fails, which leaves the file system with no
        // room.
        while (filler.write(QByteArray(4096, 'p')) > 0 && filler.flush()) {
        }
        return true;
    };
    // Each case gets its own card with a DCIM folder. The write-protected and full cases are
    // skipped, with a note, when mounting is not possible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        const QString card = media + "/" + c.card;
        ASSERT_TRUE(QDir().mkpath(card + "/DCIM"));
        const QString file = card + "/Zorvi.txt";
        c.make(file);
        const bool locked = QLatin1String(c.card) == QLatin1String("WriteProtected");
        if (locked && !writeProtect(card)) {
            qInfo() << "not root, or no mounts allowed here: no write-protected card";
            continue;
        }
        const bool full = QLatin1String(c.card) == QLatin1String("Full");
        if (full && !fill(card)) {
            qInfo() << "not root, or no mounts allowed here: no full card";
            continue;
        }
        // Each card is tried once as a source and once as the destination, in a fresh editor with
        // the records cleared.
        for (const bool asSource : { true, false }) {
            auto* editor = open();
            ASSERT_NE(editor, nullptr);
            presenter.requests.clear();
            box.identitiesAsked.clear();
            if (asSource)
                editor->addSourcePaths({ card + "/DCIM" }, true);
            else
                editor->chooseDestination(card + "/DCIM", true);
            // value(0) gives an empty string when no source was added, so a refused source reads
            // as empty.
            const QString entry = asSource ? editor->sourcePathArray.value(0) : editor->destinationPath;
            const QString as = asSource ? "source" : "destination";
            if (!c.refusal) {
                EXPECT_TRUE(presenter.requests.empty());
                // When accepted, the entry is the folder, ";" and the identity now in the file.
                // That identity is 36 characters and the file is a regular file, not a link.
                EXPECT_EQ(entry, card + "/DCIM;" + readFile(file)) << "the identity now in the file";
                EXPECT_EQ(UtilityFunctions::identityPart(entry).size(), 36);
                EXPECT_FALSE(QFileInfo(file).isSymLink());
                // Given once, when the file was written, through the page, for the task being added.
                const std::vector<std::pair<QString, QString>> asked { { file, QString() } };
                // Only as a source is the written identity reported to the delegate, once, with an
                // empty second value; as the destination nothing is reported.
                EXPECT_EQ(box.identitiesAsked, asSource ? asked : decltype(asked) {});
            } else {
                EXPECT_TRUE(entry.isEmpty());
                // Of the refusals, only the write-protected and full cards have reached the
                // delegate with one identity request, and neither leaves an entry.
                EXPECT_EQ(box.identitiesAsked.size(), locked || full ? 1u : 0u);
                ASSERT_EQ(presenter.requests.size(), 1u);
                // Full and write-protected cards get their own wording; all other refusals name
                // the identity file and the case's reason.
                const QString said = full
                    ? QString(" \"%1/DCIM/\" as the %2 path: the drive is full, so it cannot be given an identity that tells "
                              "it apart from another drive. Make room on it, then choose the folder again.")
                          .arg(c.card, as)
                    : locked
                    ? QString(" \"%1/DCIM/\" as the %2 path: its drive is write-protected and has no identity, so it cannot be "
                              "told apart from another drive. Turn its write protection off (on a memory card, the lock switch "
                              "on its side), then choose the folder again.")
                          .arg(c.card, as)
                    : QString(" \"%1/DCIM/\" as the %2 path: its drive cannot be told from another, because the drive's "
                              "identity file \"%3\" cannot be used (%4). Rename or remove that file, then choose the folder "
                              "again.")
                          .arg(c.card, as, file, c.refusal);
                EXPECT_EQ(presenter.requests[0].message, said);
            }
            // Each editor is cancelled before the next one opens.
            editor->taskCancelClicked();
        }
    }
    // The link case's target must still be empty, so no identity was written through a link.
    EXPECT_EQ(readFile(elsewhere), QByteArray()) << "written through a link";
}

TEST_F(EditorTest, DoneRefusesWhenTheDestinationHasLessRoomThanTheSources)
{
    QFile big(root + "/src/huge.img");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // A 1 MiB source (1 << 20 = 1048576 bytes) against a reported 1000 bytes free, so the space
    // check must refuse it.
    big.write(QByteArray(1 << 20, 'b'));
    big.close();
    UtilityFunctions::setFreeSpaceForTests(1000);
    // -1 puts back the real free-space reading, even if an assertion fails.
    auto restore = qScopeGuard([] { UtilityFunctions::setFreeSpaceForTests(-1); });
    auto* editor = open();
    editor->addSourcePaths({ root + "/src/huge.img" }, false);
    editor->chooseDestination(root + "/dest", false);
    QTest::keyClicks(control<QLineEdit>(editor, "taskName_field"), "Big");
    done(editor);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].title, "Error");
    EXPECT_EQ(presenter.requests[0].imageName, "ic_log_lable");
    EXPECT_EQ(presenter.requests[0].message, "Not enough space at the selected destination. Please change a destination.");
    EXPECT_TRUE(box.tasks.empty());
    // The refusal leaves the editor open with Done enabled, so another destination can be picked
    // and Done pressed again.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(control<customizeButton>(editor, "doneButton")->isEnabled());
}

TEST_F(EditorTest, ASourceAlreadyListedIsRefusedByName)
{
    auto* editor = open();
    const QString one = root + "/src/one.txt";
    const QString two = root + "/src/two.txt";
    const QString folder = root + "/src/folder";
    editor->addSourcePaths({ one, folder }, true);
    EXPECT_TRUE(presenter.requests.empty());

    // A trailing slash names the same folder.
    editor->addSourcePaths({ folder + "/" }, false);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].title, "Error");
    EXPECT_EQ(presenter.requests[0].imageName, "ic_log_lable");
    EXPECT_EQ(presenter.requests[0].message, "\"" + folder + "\" is already in the list of sources.");
    EXPECT_EQ(editor->sourcePathArray, QStringList({ one, folder }));

    // Twice in one pick, and once more in another spelling: the new path still goes in once.
    editor->addSourcePaths({ two, two, root + "/src/./one.txt" }, false);
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_EQ(presenter.lastMessage(), "\"" + two + "\" and \"" + one + "\" are already in the list of sources.");
    EXPECT_EQ(editor->sourcePathArray, QStringList({ one, folder, two }));
    EXPECT_EQ(control<QListWidget>(editor, "leftBoxTableView")->count(), 3);

    // A stored entry carries its volume's identity after ';'.
    auto old = makeTask("Tagged", 2, 0, 0, root + "/dest");
    // A stored entry holds the path, then ";" and an identity; duplicates are judged on the path
    // part alone.
    old->backupSrc = { folder + ";6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F" };
    auto* modify = open(old);
    ASSERT_NE(modify, nullptr);
    // The plain folder matches the stored entry's path, so it is refused and the stored list is
    // left as it was.
    modify->addSourcePaths({ folder }, false);
    ASSERT_EQ(presenter.requests.size(), 3u);
    EXPECT_EQ(presenter.lastMessage(), "\"" + folder + "\" is already in the list of sources.");
    EXPECT_EQ(modify->sourcePathArray, old->backupSrc);
}
