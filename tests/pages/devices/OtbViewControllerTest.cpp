/*
 * Drives the OTB page through its four-step wizard: a model chosen on the carousel, a task picked
 * from the table, the press step, and the armed summary. It checks the QSettings keys that keep
 * the binding, and how a reload restores it. FakeMainWindow records each delegate word and answers
 * "Update" at once by loading its task list into the page, so the tests see the page's calls in
 * order. SetUp clears the stored keys and captures suppressible notices in place of showing them.
 * Other tests cover row details, the task card's folding and the help link chosen by locale.
 */
#include "Controls.h"
#include "OTBViewController.h"

#include "CarosellView.h"
#include "DrainEvents.h"
#include "ElidedLabel.h"
#include "MakerProducts.h"
#include "OtbImageView.h"
#include "OtbSendTaskDelegate.h"
#include "customizeButton.h"
#include "myMoreInfoBtn.h"
#include "otbBackupInfoView.h"
#include "otbTableViewCell.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The main window as the page sees it: records the words and answers "Update" with its list.
class FakeMainWindow : public QObject,
                       public OtbSendTaskDelegate {
public:
    // Set in SetUp. While it is null, "Update" is only recorded.
    OTBViewController* page = nullptr;
    QList<TaskInfoPtr> tasks;
    QStringList calls; // "word" or "word:task name"

    void otbAction(const TaskInfoPtr& task, const QString& action) override
    {
        // A null task records the word alone.
        calls << (task ? action + QLatin1Char(':') + task->taskName : action);
        // "Update" is answered synchronously, so the table is already filled before the page's
        // next call is recorded.
        if (action == QLatin1String("Update") && page) {
            page->setTableData(tasks);
            page->reloadTaskTable();
        }
    }
    void runTask(const TaskInfoPtr& task, const QString& action, bool) override
    {
        // The third argument is ignored.
        calls << QStringLiteral("run ") + action + QLatin1Char(':') + task->taskName;
    }
    UtilityFunctions::NewIdentity giveDriveIdentity(const QString& file, const QString&) override
    {
        // The second argument is ignored; the write result goes back to the page unchanged.
        calls << QStringLiteral("identity:") + file;
        return UtilityFunctions::writeNewIdentity(file);
    }
};

// Tasks differ only in name, size and function. The destination holds a path, then a ";" and a
// volume id; the summary card shows only the path part.
TaskInfoPtr makeTask(const QString& name, qint64 totalSize = 0, qint64 function = 2)
{
    return TaskInfo::initWithValues(name, QStringLiteral("2026-01-02, 3:04 PM"), { QStringLiteral("/tmp/src") },
                                    QStringLiteral("/media/ann/ZORVI/Backups;ABCD-1234"), { QStringLiteral("0") }, function,
                                    QString(), QStringLiteral("Weekly"), 3, 0, {}, { 2 }, 1, 0, totalSize, 12, 3, 0, {}, false);
}

class OtbPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings defaults;
        // QSettings outlives each test, so leftover armed keys would make viewDidLoad restore a
        // binding, and a leftover notice flag would hide the notice.
        for (const char* key : { "RunningOTBDevice", "RunningOTBTask", "IsRunningOTB", "OtbAlertShowedtest2" })
            defaults.remove(QLatin1String(key));
        for (int i = 1; i <= 6; ++i)
            main.tasks << makeTask(QStringLiteral("Task %1").arg(i));
        main.page = &page;
        page.embed(&main);
        page.resize(770, 484);
        // A short rotation keeps the wait for rotationFinished brief.
        control<CarosellView>(page, "carosellView")->setRotationDuration(20);
        // Each notice is recorded as "key: message" instead of opening a dialog.
        page.suppressibleMessagePresenter = [this](QWidget*, const QString&, const QString&, const QString& message,
                                                   const QString&, const QString& key) { notices << key + ": " + message; };
    }

    // A copy of the list as the main window makes it after re-mapping volumes: new objects.
    static QList<TaskInfoPtr> remapped(const QStringList& names)
    {
        // Each entry is a new object with the same name, so the page can keep a selection only by
        // matching names.
        QList<TaskInfoPtr> list;
        for (const QString& name : names)
            list << makeTask(name);
        return list;
    }

    FakeMainWindow main;
    QStringList notices;
    OTBViewController page;
};

} // namespace

TEST_F(OtbPageTest, WizardBindsTheTaskByNameAndStepThreeConsumesThePress)
{
    // viewDidLoad queues work that drainEvents runs before anything is checked.
    page.viewDidLoad();
    ASSERT_TRUE(drainEvents());
    page.show(); // no model chosen yet: step 1, and nothing stays armed
    EXPECT_EQ(main.calls, (QStringList { "Update", "DisableAll" }));
    EXPECT_FALSE(control<QWidget>(page, "step1View")->isHidden());
    // Outside step 3 the press returns true.
    EXPECT_TRUE(page.otbButtonPressed());

    // The spy is made before the turn, so rotationFinished cannot be missed.
    QSignalSpy turned(control<CarosellView>(page, "carosellView"), &CarosellView::rotationFinished);
    page.rotateRight();
    ASSERT_TRUE(turned.wait(3000));
    page.goStepTwo();
    // After one right turn the carousel rests on the model at index 2. Step 3's images add "OTB_"
    // to the model name, and the ring adds "_2" as well.
    const QString model = MakerProducts::modelNames().at(2);
    EXPECT_EQ(QSettings().value("RunningOTBDevice").toString(), model);
    EXPECT_EQ(control<OtbImageView>(page, "step3DeviceImage")->imageName(), "OTB_Tessaro Slim");
    EXPECT_EQ(control<OtbImageView>(page, "step3CircleImage")->imageName(), "OTB_Tessaro Slim_2");
    EXPECT_TRUE(control<QWidget>(page, "step1View")->isHidden());

    main.calls.clear();
    // Picking a row reports OtbChange with that task's name at once.
    control<QListWidget>(page, "OTBTableView")->setCurrentRow(1);
    EXPECT_EQ(main.calls, QStringList { "OtbChange:Task 2" });
    EXPECT_TRUE(control<customizeButton>(page, "step2StartBtn")->isEnabled());

    // The list is replaced and reordered before Start: the selection follows its task.
    page.setTableData(remapped({ "Task 4", "Task 3", "Task 2", "Task 1" }));
    page.reloadTaskTable();
    ASSERT_TRUE(drainEvents());
    // Task 2 sits at index 2 of the new list, so that row is now the selected one.
    EXPECT_EQ(page.selectedRow(), 2);
    EXPECT_TRUE(page.cellAt(2)->isRowSelected());
    EXPECT_FALSE(page.cellAt(1)->isRowSelected());

    main.calls.clear();
    // Start stores the task and the armed flag, sends OtbChange again and then StartOTB, clears
    // the selection and disables Start.
    control<customizeButton>(page, "step2StartBtn")->click();
    QSettings defaults;
    EXPECT_EQ(defaults.value("RunningOTBTask").toString(), "Task 2");
    EXPECT_TRUE(defaults.value("IsRunningOTB").toBool());
    EXPECT_EQ(main.calls, (QStringList { "OtbChange:Task 2", "StartOTB" }));
    ASSERT_EQ(notices.size(), 1);
    // The notice appears because SetUp removed its key.
    EXPECT_EQ(notices[0], "OtbAlertShowedtest2: The OTB function is available only when Morvantek OTB device is connected.");
    EXPECT_FALSE(control<QWidget>(page, "step3View")->isHidden()); // the notice does not hold up step 3
    EXPECT_FALSE(control<customizeButton>(page, "step2StartBtn")->isEnabled());
    EXPECT_EQ(page.selectedRow(), -1);
    EXPECT_FALSE(page.stopBling);

    // During step 3 a press is consumed and starts the fade out of that step.
    EXPECT_FALSE(page.otbButtonPressed());
    EXPECT_FALSE(page.otbButtonPressed()); // a second press during the fade changes nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QWidget>(page, "step3View")->isHidden(); }, 5000));
    EXPECT_DOUBLE_EQ(page.successOpacity(), 1.0);
    EXPECT_FALSE(control<QWidget>(page, "step4View")->isHidden());
    EXPECT_TRUE(page.stopBling);
    EXPECT_EQ(control<QLabel>(page, "step4DeviceName")->text(), model);
    // Step 4's image is the bare model name, without the "OTB_" prefix.
    EXPECT_EQ(control<OtbImageView>(page, "step4DeviceImage")->imageName(), "Tessaro Slim");
    EXPECT_EQ(control<otbBackupInfoView>(page, "otbBackupInfo")->cellTaskNameLabel->text(), "Task 2");
    EXPECT_EQ(control<otbBackupInfoView>(page, "otbBackupInfo")->cellDestLabel->text(), "/media/ann/ZORVI/Backups");
    EXPECT_EQ(control<otbBackupInfoView>(page, "otbBackupInfo")->cellEncryptLabel->text(), "No");
    EXPECT_EQ(control<otbBackupInfoView>(page, "otbBackupInfo")->cellCompressLabel->text(), "Yes");
    EXPECT_TRUE(page.otbButtonPressed()); // from now on a press runs the task

    // The ring ends its last fade fully visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.circleOpacity() == 1.0; }, 3000));

    // Any non-empty text shows the access label, and an empty one hides it again.
    page.setOtbAccessProblem("No permission to read the drive's button.");
    EXPECT_FALSE(control<QLabel>(page, "step4AccessLabel")->isHidden());
    page.setOtbAccessProblem(QString());
    EXPECT_TRUE(control<QLabel>(page, "step4AccessLabel")->isHidden());

    main.calls.clear();
    // Reset sends only DisableAll and returns the wizard to step 1.
    control<customizeButton>(page, "step4ResetBtn")->click();
    EXPECT_EQ(main.calls, QStringList { "DisableAll" });
    EXPECT_FALSE(control<QWidget>(page, "step1View")->isHidden());
    EXPECT_TRUE(control<QWidget>(page, "step4View")->isHidden());
}

TEST_F(OtbPageTest, StartDoesNothingWhenTheSelectedTaskIsGone)
{
    // Presetting the flag stops the notice from appearing later in this test.
    QSettings().setValue("OtbAlertShowedtest2", true);
    page.viewDidLoad();
    ASSERT_TRUE(drainEvents());
    // Step 2 is reached without turning the carousel.
    page.goStepTwo();
    control<QListWidget>(page, "OTBTableView")->setCurrentRow(0);
    ASSERT_TRUE(control<customizeButton>(page, "step2StartBtn")->isEnabled());

    page.setTableData(remapped({ "Task 2", "Task 3" })); // "Task 1" was deleted; the reload is still queued
    main.calls.clear();
    // The selected row no longer matches a task in the replaced data, so Done sends nothing,
    // stores nothing and stays at step 2.
    page.doneBtnClicked();
    EXPECT_TRUE(main.calls.isEmpty());
    EXPECT_FALSE(QSettings().contains("RunningOTBTask"));
    EXPECT_TRUE(control<QWidget>(page, "step3View")->isHidden());

    // The reload finds no Task 1, so the selection is cleared and Start is disabled.
    page.reloadTaskTable();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(page.selectedRow(), -1);
    EXPECT_FALSE(control<customizeButton>(page, "step2StartBtn")->isEnabled());

    // Row 1 of the new list is Task 3.
    control<QListWidget>(page, "OTBTableView")->setCurrentRow(1);
    page.doneBtnClicked();
    EXPECT_EQ(QSettings().value("RunningOTBTask").toString(), "Task 3");
    EXPECT_TRUE(notices.isEmpty()); // suppressed by the user earlier
    EXPECT_FALSE(control<QWidget>(page, "step3View")->isHidden());

    // Back to step 2 leaves the binding armed; Skip shows it.
    main.calls.clear();
    page.backStepTwo();
    EXPECT_TRUE(control<QWidget>(page, "step3View")->isHidden());
    EXPECT_TRUE(main.calls.isEmpty());
    // Skipping from step 3 to step 4 shows the binding still armed from the Done above.
    page.startStepThree();
    page.goStepFour();
    EXPECT_FALSE(control<QWidget>(page, "step4View")->isHidden());
    EXPECT_EQ(control<otbBackupInfoView>(page, "otbBackupInfo")->cellTaskNameLabel->text(), "Task 3");
}

TEST_F(OtbPageTest, RestartRestoresTheArmedBinding)
{
    // Stored state as a previous run leaves it when armed. The step 4 image name is the model with
    // its slashes dropped.
    QSettings defaults;
    defaults.setValue("RunningOTBTask", "Task 3");
    defaults.setValue("RunningOTBDevice", "Velkan/Duo/Pro");
    defaults.setValue("IsRunningOTB", true);

    page.viewDidLoad();
    // viewDidLoad alone restores it, with no show needed: Update, then OtbChange and StartOTB for
    // Task 3, found at index 2.
    EXPECT_EQ(main.calls, (QStringList { "Update", "OtbChange:Task 3", "StartOTB" }));
    EXPECT_EQ(page.indexInData(), 2);
    EXPECT_FALSE(control<QWidget>(page, "step4View")->isHidden());
    EXPECT_EQ(control<QLabel>(page, "step4DeviceName")->text(), "Velkan/Duo/Pro");
    EXPECT_EQ(control<OtbImageView>(page, "step4DeviceImage")->imageName(), "VelkanDuoPro");
    EXPECT_EQ(control<otbBackupInfoView>(page, "otbBackupInfo")->cellTaskNameLabel->text(), "Task 3");
    page.show(); // the model is stored: appearing keeps the binding
    EXPECT_FALSE(main.calls.contains("DisableAll"));

    // Not armed: the task is found, nothing is restarted and step 4 stays hidden.
    defaults.setValue("IsRunningOTB", false);
    // A second window with the same tasks, so the lookup can succeed without anything being armed.
    FakeMainWindow second;
    second.tasks = main.tasks;
    OTBViewController idle;
    second.page = &idle;
    idle.embed(&second);
    idle.viewDidLoad();
    EXPECT_EQ(second.calls, QStringList { "Update" });
    EXPECT_EQ(idle.indexInData(), 2);
    EXPECT_TRUE(control<QWidget>(idle, "step4View")->isHidden());

    // The main window handed its list over before the load: no real task is taken for the placeholder.
    OTBViewController unwired;
    unwired.setTableData(main.tasks);
    unwired.viewDidLoad();
    // No delegate is attached, so no Update arrives and the table keeps exactly the six tasks
    // handed over.
    EXPECT_EQ(unwired.tableData.size(), main.tasks.size());
}

TEST_F(OtbPageTest, RowDetailsOpenOneAtATimeAndShowTheSizeText)
{
    // Worked sizes: exactly 1024 still shows in bytes, while 1025 shows as "1.0 KB". 1536 << 20 is
    // 1.5 GB, and 2048 << 30 stays in GB as "2048.0 GB".
    main.tasks[0]->totalSize = 1024;
    main.tasks[1]->totalSize = 1025;
    main.tasks[2]->totalSize = 1536LL << 20;
    main.tasks[3]->totalSize = 2048LL << 30;
    page.viewDidLoad();
    ASSERT_TRUE(drainEvents());
    ASSERT_EQ(control<QListWidget>(page, "OTBTableView")->count(), 6);
    EXPECT_EQ(page.cellAt(0)->cellTotalSizeLabel->text(), "1024 Byte");
    EXPECT_EQ(page.cellAt(1)->cellTotalSizeLabel->text(), "1.0 KB");
    EXPECT_EQ(page.cellAt(2)->cellTotalSizeLabel->text(), "1.5 GB");
    EXPECT_EQ(page.cellAt(3)->cellTotalSizeLabel->text(), "2048.0 GB");

    // An open row is 160 high and a closed one 80. Opening another row closes the first.
    page.cellAt(2)->moreInfoBtn->click();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(page.rowOfMoreInfo(), 2);
    EXPECT_EQ(control<QListWidget>(page, "OTBTableView")->item(2)->sizeHint().height(), 160);
    EXPECT_FALSE(page.cellAt(2)->moreInfoView->isHidden());
    EXPECT_EQ(page.cellAt(2)->moreInfoBtn->imageName(), "ic_tab_moredetail_down_grey");

    page.cellAt(5)->moreInfoBtn->click();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(page.rowOfMoreInfo(), 5);
    EXPECT_EQ(page.rowHeight(2), 80);
    EXPECT_TRUE(page.cellAt(2)->moreInfoView->isHidden());
    EXPECT_EQ(page.cellAt(2)->moreInfoBtn->imageName(), "ic_tab_moredetail_right_grey");
    EXPECT_EQ(control<QListWidget>(page, "OTBTableView")->item(5)->sizeHint().height(), 160);
    EXPECT_TRUE(page.cellAt(5)->moreInfoShow);

    // Clicking the open row again closes it, leaving no row open (-1).
    page.cellAt(5)->moreInfoBtn->click();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(page.rowOfMoreInfo(), -1);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(control<QListWidget>(page, "OTBTableView")->item(row)->sizeHint().height(), 80);
        EXPECT_FALSE(page.cellAt(row)->moreInfoShow);
    }
}

TEST_F(OtbPageTest, TaskCardFoldsBetweenSixtyAndTwoHundredFifty)
{
    otbBackupInfoView* card = control<otbBackupInfoView>(page, "otbBackupInfo");
    // Opening sets the 250 height and shows the details at once; the icon turns only after the
    // animation.
    ASSERT_EQ(card->backupHeight(), 60);
    card->moreInfoBtn->click();
    EXPECT_EQ(card->backupHeight(), 250);
    EXPECT_FALSE(card->moreInfoView->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->moreInfoImageName() == "ic_tab_moredetail_down_blue"; }, 2000));

    // Closing turns the icon and hides the details at once, while the height animates back to 60.
    card->moreInfoBtn->click();
    EXPECT_EQ(card->moreInfoImageName(), "ic_tab_moredetail_right_blue");
    EXPECT_TRUE(card->moreInfoView->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->backupHeight() == 60; }, 2000));
    EXPECT_EQ(card->height(), 60);
}

TEST_F(OtbPageTest, HelpOpensTheManualInTheUsersLanguage)
{
    QList<QUrl> opened;
    page.openUrl = [&](const QUrl& url) { opened << url; };
    // The locale is saved before the loop and restored after it, so later tests keep the default.
    const QLocale saved;
    const QList<QLocale> locales { QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China),
                                   QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan),
                                   QLocale(QLocale::Japanese), QLocale(QStringLiteral("C")), QLocale(QStringLiteral("POSIX")),
                                   QLocale(QLocale::German) };
    for (const QLocale& locale : locales) {
        QLocale::setDefault(locale);
        control<QPushButton>(page, "helpBtn")->click();
    }
    QLocale::setDefault(saved);
    ASSERT_EQ(opened.size(), 6);
    // Simplified and Traditional Chinese get different manuals, C and POSIX fall back to English,
    // and German gets its own.
    EXPECT_EQ(opened[0].toString(), "https://www.morvantek.com/Manual/Zorvi/CN/");
    EXPECT_EQ(opened[1].toString(), "https://www.morvantek.com/Manual/Zorvi/TW/");
    EXPECT_EQ(opened[2].toString(), "https://www.morvantek.com/Manual/Zorvi/JA/");
    EXPECT_EQ(opened[3].toString(), "https://www.morvantek.com/Manual/Zorvi/EN/");
    EXPECT_EQ(opened[4].toString(), "https://www.morvantek.com/Manual/Zorvi/EN/");
    EXPECT_EQ(opened[5].toString(), "https://www.morvantek.com/Manual/Zorvi/DE/");
}
