// Which drive a backed-up tree belongs to, when the saved record cannot prove it or a drive is
// given a new identity: nothing is written where it cannot be told, and a drive's new identity
// goes only where the user chose it or the drive shows it belongs. Through the window: the
// editor, the Backup and Restore pages, simulated cards, and Zorvi started again.
#include "EndToEndCardsFixture.h"

using namespace endtoend;

namespace {

const QString kGivenSince = "cannot be backed up: the drive in its place has been given an identity since the task was "
                            "made, so it cannot be told to be the drive the task was made with. If it is, open the task "
                            "with the pencil and choose the folder again.";

class EndToEndDriveIdentity : public EndToEndCards {
protected:
    // Card A at `card` with an empty identity file and a folder "Videos", and "Photos" of its
    // "DCIM" with no identity, backed up.
    void cardAWithVideosBackedUpWithoutIdentity(const QString& card)
    {
        ASSERT_NO_FATAL_FAILURE(cardWithoutIdentityAndCardC(card));
        ASSERT_TRUE(QDir().mkpath(card + "/Videos"));
        ASSERT_NO_FATAL_FAILURE(photosOfACardWithoutIdentityBackedUp(card));
    }
    // "Old" of the last build backs `docs` up onto `drive`, whose identity file is empty, once
    // from the Backup page.
    void oldBackedUpOntoADriveWithoutIdentity(const QString& drive, const QString& docs)
    {
        ASSERT_TRUE(QDir().mkpath(drive + "/backups") && QDir().mkpath(docs));
        writeAll(drive + "/Zorvi.txt", "");
        writeAll(docs + "/note.txt", "original");
        mount({ drive });
        ASSERT_NO_FATAL_FAILURE(saveLastBuildsTask("Old", { docs }, drive + "/backups;"));
        AppWindow window(AppWindow::SavedList);
        ASSERT_TRUE(backUpFirstTask(window.backupPage));
        ASSERT_FALSE(closeMessage("\"Old\" backup complete").isEmpty());
    }
    // A task list of the last build holding "Photos" of the card at `card` with no identity,
    // backed up once from the Backup page.
    void photosOfACardWithoutIdentityBackedUp(const QString& card)
    {
        ASSERT_NO_FATAL_FAILURE(saveLastBuildsTask("Photos", { card + "/DCIM;" }, root + "/backups"));
        AppWindow window(AppWindow::SavedList);
        ASSERT_TRUE(backUpFirstTask(window.backupPage));
        ASSERT_FALSE(closeMessage("\"Photos\" backup complete").isEmpty());
    }
    // The Backup button of the first row, then the Restore page's first row after the photo
    // changed: both go through and the card has its photo back.
    void backsUpAndRestores(AppWindow& window, const QString& name, const QString& card, const QByteArray& photo)
    {
        window.vc.onBackupTabClicked();
        ASSERT_TRUE(backUpFirstTask(window.backupPage));
        ASSERT_FALSE(closeMessage("\"" + name + "\" backup complete").isEmpty());
        writeAll(card + "/DCIM/IMG_0001.JPG", "changed");
        EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"" + name + "\" restoration complete");
        EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), photo);
    }
};

} // namespace

// "PhotosA" of an earlier build holds card A's folder with no identity (its identity file is
// empty) and is backed up. Card A goes out; card B goes in at the same place, its identity file
// empty or missing (a card just formatted), and the user adds "PhotosB" of its folder. Card B gets
// an identity, and "PhotosB" alone takes it: "PhotosA" never restores onto card B. With card A
// back, "PhotosA" backs up and restores.
TEST_P(EndToEndDriveIdentity, ANewCardGivenAnIdentityInAnOldCardsPlaceNeverTakesOverItsTask)
{
    for (const bool missing : { false, true }) {
        SCOPED_TRACE(missing ? "card B has no identity file" : "card B's identity file is empty");
        const QString card = root + "/media/CARD";
        QDir(root + "/media").removeRecursively();
        QDir(root + "/away").removeRecursively();
        QDir(root + "/backups").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root + "/backups"));
        ASSERT_NO_FATAL_FAILURE(makeCard(card, "", "card A"));
        mount({ card });
        ASSERT_NO_FATAL_FAILURE(saveLastBuildsTask("PhotosA", { card + "/DCIM;" }, root + "/backups"));
        {
            AppWindow window(AppWindow::SavedList);
            ASSERT_TRUE(backUpFirstTask(window.backupPage));
            ASSERT_FALSE(closeMessage("\"PhotosA\" backup complete").isEmpty());
            ASSERT_TRUE(saveAsEarlierBuild(window.vc.controller));
        }

        ASSERT_TRUE(QDir().mkpath(root + "/away") && QDir().rename(card, root + "/away/A"));
        ASSERT_NO_FATAL_FAILURE(makeCard(card, "", "card B"));
        if (missing) {
            ASSERT_TRUE(QFile::remove(card + "/Zorvi.txt"));
        }
        AppWindow window(AppWindow::SavedList);
        TaskController& c = window.vc.controller;
        ASSERT_NO_FATAL_FAILURE(addTaskInTheEditor(window.backupPage, { card + "/DCIM" }, root + "/backups", "PhotosB", GetParam()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.findTask("PhotosB") && c.findTask("PhotosB")->backupStatus == 1; }, 60000));
        ASSERT_FALSE(closeMessage("\"PhotosB\" backup complete").isEmpty());
        const QString identityOfB = QString::fromUtf8(readAll(card + "/Zorvi.txt"));
        ASSERT_EQ(identityOfB.size(), 36);
        EXPECT_EQ(c.findTask("PhotosB")->backupSrc, QStringList { card + "/DCIM;" + identityOfB });
        EXPECT_EQ(c.findTask("PhotosA")->backupSrc, QStringList { card + "/DCIM;" });

        const QString said = restoreFirstTask(window.vc, window.restorePage);
        EXPECT_TRUE(said.startsWith("\"PhotosA\" restoration failed\nNothing was restored.\n\"" + card
                                    + "/DCIM\" was not restored: it cannot be told that the drive in its place is the one it "
                                      "was backed up from. Its backup is "))
            << said.toStdString();
        EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card B");

        // Card A back in its place.
        ASSERT_TRUE(QDir().rename(card, root + "/away/B") && QDir().rename(root + "/away/A", card));
        backsUpAndRestores(window, "PhotosA", card, "card A");
        EXPECT_EQ(readAll(card + "/Zorvi.txt"), "");
        EXPECT_EQ(readAll(root + "/away/B/DCIM/IMG_0001.JPG"), "card B");
    }
}

// "Photos" of card A in a task list of an earlier build. That build saw the card at CARD1 after
// its last backup, its entry followed, and it saved the list; the card is at CARD again. It
// restores at its own name.
TEST_P(EndToEndDriveIdentity, AnEarlierBuildsTaskSavedWhileItsCardWasElsewhereRestoresTheCard)
{
    const QString card = root + "/media/CARD";
    const QString elsewhere = root + "/media/CARD1";
    ASSERT_NO_FATAL_FAILURE(cardABackedUpInAnEarlierBuildNowAt(card, elsewhere));
    {
        AppWindow window(AppWindow::SavedList);
        ASSERT_EQ(photos(window)->backupSrc, QStringList { elsewhere + "/DCIM;UUID-A" });
        ASSERT_TRUE(saveAsEarlierBuild(window.vc.controller));
    }
    ASSERT_TRUE(QDir().rename(elsewhere, card));
    mount({ card });
    writeAll(card + "/DCIM/IMG_0001.JPG", "card A, later");
    AppWindow window(AppWindow::SavedList);
    EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Photos\" restoration complete");
    EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card A");
}

// "Photos" holds card A's folder with no identity. The user opens it with the pencil, adds
// another folder of the card (which gives the card an identity) and clicks Cancel, and Zorvi is
// started again: the task names the card's identity, backs it up and restores it.
TEST_P(EndToEndDriveIdentity, CancelAfterTheEditorGaveTheCardAnIdentityKeepsTheTaskWorkingAfterARestart)
{
    const QString card = root + "/media/CARD";
    ASSERT_NO_FATAL_FAILURE(cardAWithVideosBackedUpWithoutIdentity(card));
    {
        AppWindow window(AppWindow::SavedList);
        AddTaskBoxViewController* editor = editFirstTask(window.backupPage);
        ASSERT_NE(editor, nullptr);
        editor->addSourcePaths({ card + "/Videos" }, false);
        QTest::mouseClick(control<customizeButton>(editor, "cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.backupPage->editor(); }, 10000));
    }
    const QString identity = QString::fromUtf8(readAll(card + "/Zorvi.txt"));
    ASSERT_EQ(identity.size(), 36);
    TaskController reader;
    const QList<TaskInfoPtr> saved = reader.loadTaskList();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first()->backupSrc, QStringList { card + "/DCIM;" + identity }) << "the folder Cancel dropped is not";

    AppWindow window(AppWindow::SavedList);
    backsUpAndRestores(window, "Photos", card, "card A");
}

// "Old" backs a folder of the computer up onto a drive with no identity ("BACKUP/backups;"). The
// drive's identity file goes missing, and Zorvi starts: the drive is given an identity, and
// "Old", whose backup the drive holds, follows it: it restores and backs up.
TEST_P(EndToEndDriveIdentity, ADriveWhoseIdentityFileWentMissingStillServesTheTaskWhoseBackupItHolds)
{
    const QString drive = root + "/media/BACKUP";
    const QString docs = root + "/docs";
    ASSERT_NO_FATAL_FAILURE(oldBackedUpOntoADriveWithoutIdentity(drive, docs));
    ASSERT_TRUE(QFile::remove(drive + "/Zorvi.txt"));

    AppWindow window(AppWindow::SavedList);
    const QString identity = QString::fromUtf8(readAll(drive + "/Zorvi.txt"));
    ASSERT_EQ(identity.size(), 36);
    EXPECT_EQ(window.vc.controller.findTask("Old")->backupDest, drive + "/backups;" + identity);
    oldRestoresAndBacksUp(window, docs);
}

// A card whose identity file could not be used (a folder of that name) backs up as "Photos" with
// no identity. The user removes that folder, as the editor's refusal says to; the next look at
// the drives gives the card an identity that "Photos" cannot take on its own. Its backup says what
// to do; the user does it (the pencil, the same folder chosen again, Done) and the task backs up
// and restores.
TEST_P(EndToEndDriveIdentity, ATaskStrandedByAnIdentityGivenElsewhereIsMendedByChoosingItsFolderAgain)
{
    const QString card = root + "/media/CARD";
    ASSERT_NO_FATAL_FAILURE(makeCard(card, "", "card A"));
    ASSERT_TRUE(QFile::remove(card + "/Zorvi.txt") && QDir().mkpath(card + "/Zorvi.txt"));
    mount({ card });
    ASSERT_NO_FATAL_FAILURE(photosOfACardWithoutIdentityBackedUp(card));
    ASSERT_TRUE(QDir(card + "/Zorvi.txt").removeRecursively());

    AppWindow window(AppWindow::SavedList);
    ASSERT_TRUE(backUpFirstTask(window.backupPage));
    EXPECT_EQ(closeMessage("\"Photos\" backup failed"), "\"Photos\" backup failed\n\"" + card + "/DCIM\" " + kGivenSince);
    const QString identity = QString::fromUtf8(readAll(card + "/Zorvi.txt"));
    ASSERT_EQ(identity.size(), 36);

    AddTaskBoxViewController* editor = editFirstTask(window.backupPage);
    ASSERT_NE(editor, nullptr);
    editor->addSourcePaths({ card + "/DCIM" }, false);
    EXPECT_EQ(visibleTopLevel<messageView>(), nullptr) << "not refused as a folder already listed";
    EXPECT_EQ(editor->sourcePathArray, QStringList { card + "/DCIM;" + identity });
    doneWithoutBackingUp(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return photos(window)->backupSrc.first().endsWith(identity); }, 10000));

    writeAll(card + "/DCIM/IMG_0001.JPG", "changed");
    EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Photos\" restoration complete");
    EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card A");
    backsUpAndRestores(window, "Photos", card, "card A");
}

// "Photos" holds card A's folder with no identity. Its scheduled backup is going on when the user
// opens it with the pencil and adds another folder of the card, which gives the card an identity,
// and clicks Cancel. The backup's end keeps the identity: the restore brings the photos back.
TEST_P(EndToEndDriveIdentity, ABackupGoingOnWhileTheEditorGivesItsCardAnIdentityKeepsIt)
{
    const QString card = root + "/media/CARD";
    ASSERT_NO_FATAL_FAILURE(cardAWithVideosBackedUpWithoutIdentity(card));

    AppWindow window(AppWindow::SavedList);
    {
        FailPointHold running(GetParam() ? "archive-committed" : "backup-source-copied");
        window.vc.controller.startScheduledTask(photos(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.held(); }, 30000));
        AddTaskBoxViewController* editor = editFirstTask(window.backupPage);
        ASSERT_NE(editor, nullptr);
        editor->addSourcePaths({ card + "/Videos" }, false);
        QTest::mouseClick(control<customizeButton>(editor, "cancelButton"), Qt::LeftButton);
        running.release();
        ASSERT_FALSE(closeMessage("\"Photos\" backup complete").isEmpty());
    }
    const QString identity = QString::fromUtf8(readAll(card + "/Zorvi.txt"));
    ASSERT_EQ(identity.size(), 36);
    EXPECT_EQ(photos(window)->fixedSourceIdentities, QStringList { identity });

    writeAll(card + "/DCIM/IMG_0001.JPG", "changed");
    EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Photos\" restoration complete");
    EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card A");
}

// "Old" backs card A up onto a drive without an identity; "Other" backs a folder of the computer
// up elsewhere. While Other's scheduled backup is going on, the user opens Old with the pencil,
// and the backup drive's identity file is lost meanwhile: Other's backup ends, the drives are
// looked at, and the backup drive, which holds Old's backup, is given an identity that Old's
// destination takes. The user clicks Done without changing anything: Old keeps its backup.
TEST_P(EndToEndDriveIdentity, AnUnchangedEditKeepsTheBackupWhoseDriveWasGivenAnIdentityMeanwhile)
{
    const QString card = root + "/media/CARD";
    const QString drive = root + "/media/BACKUP";
    const QString docs = root + "/docs";
    ASSERT_NO_FATAL_FAILURE(makeCard(card, "UUID-A", "card A"));
    ASSERT_TRUE(QDir().mkpath(drive + "/backups") && QDir().mkpath(docs));
    writeAll(drive + "/Zorvi.txt", "");
    writeAll(docs + "/note.txt", "original");
    mount({ card, drive });
    {
        AppWindow window;
        TaskController& c = window.vc.controller;
        const qint64 mode = GetParam() ? 2 : 1;
        c.TaskArray = { TaskInfo::initWithValues("Old", "", { card + "/DCIM;UUID-A" }, drive + "/backups;", { "0" }, mode, "",
                                                 "None", 0, 0, {}, {}, 0, 0, 0, 0, 0, 0, {}, false),
                        TaskInfo::initWithValues("Other", "", { docs }, root + "/backups", { "0" }, mode, "", "None", 0, 0,
                                                 {}, {}, 0, 0, 0, 0, 0, 0, {}, false) };
        ASSERT_TRUE(c.saveTaskList());
    }
    AppWindow window(AppWindow::SavedList);
    TaskController& c = window.vc.controller;
    ASSERT_TRUE(backUpFirstTask(window.backupPage));
    ASSERT_FALSE(closeMessage("\"Old\" backup complete").isEmpty());
    {
        FailPointHold running(GetParam() ? "archive-committed" : "backup-source-copied");
        c.startScheduledTask(c.findTask("Other"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.held(); }, 30000));
        AddTaskBoxViewController* editor = editFirstTask(window.backupPage);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QFile::remove(drive + "/Zorvi.txt"));
        running.release();
        ASSERT_FALSE(closeMessage("\"Other\" backup complete").isEmpty());
        const QString identity = QString::fromUtf8(readAll(drive + "/Zorvi.txt"));
        ASSERT_EQ(identity.size(), 36);
        ASSERT_EQ(c.findTask("Old")->backupDest, drive + "/backups;" + identity);
        doneWithoutBackingUp(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.backupPage->editor(); }, 10000));
    }
    EXPECT_EQ(c.findTask("Old")->backupStatus, 1);
    EXPECT_EQ(c.findTask("Old")->fixedSourcePaths, QStringList { card + "/DCIM" });
    writeAll(card + "/DCIM/IMG_0001.JPG", "card A, later");
    EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Old\" restoration complete");
    EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card A");
}

// "Photos" holds card A's folder with no identity. Card A is out; card C, which carries an
// identity, is in its place. The user opens "Photos" with the pencil and adds card C's "Videos":
// that vouches for "Videos" only. Card A's folder is still the task's card without an identity,
// card C is never written with its photos, and with card A back they come back.
// Likewise "Old", whose backup drive had no identity: a source added from another drive in its
// place, which carries one, does not move "Old"'s destination onto that drive.
TEST_P(EndToEndDriveIdentity, AFolderAddedFromAnotherDriveInItsPlaceVouchesForThatFolderOnly)
{
    const QString card = root + "/media/CARD";
    ASSERT_NO_FATAL_FAILURE(cardWithoutIdentityAndCardC(card));
    ASSERT_NO_FATAL_FAILURE(photosOfACardWithoutIdentityBackedUp(card));
    ASSERT_TRUE(QDir().rename(card, root + "/away/A") && QDir().rename(root + "/away/C", card));
    ASSERT_TRUE(QDir().mkpath(card + "/Videos"));

    {
        AppWindow window(AppWindow::SavedList);
        AddTaskBoxViewController* editor = editFirstTask(window.backupPage);
        ASSERT_NE(editor, nullptr);
        editor->addSourcePaths({ card + "/Videos" }, false);
        EXPECT_EQ(editor->sourcePathArray, (QStringList { card + "/DCIM;", card + "/Videos;UUID-C" }));
        doneWithoutBackingUp(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return photos(window)->backupSrc.size() == 2; }, 10000));
        EXPECT_EQ(drivesOfTrees(photos(window)), QStringList { "" });
        const QString said = restoreFirstTask(window.vc, window.restorePage);
        EXPECT_TRUE(said.contains("\"" + card + "/DCIM\" was not restored: it cannot be told")) << said.toStdString();
        EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card C");

        ASSERT_TRUE(QDir().rename(card, root + "/away/C") && QDir().rename(root + "/away/A", card));
        writeAll(card + "/DCIM/IMG_0001.JPG", "card A, later");
        restoreFirstTask(window.vc, window.restorePage);
        EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card A");
    }

    // "Old", onto a drive without an identity; another drive that carries one in its place.
    const QString drive = root + "/media/BACKUP";
    ASSERT_NO_FATAL_FAILURE(oldBackedUpOntoADriveWithoutIdentity(drive, root + "/docs"));
    AppWindow oldWindow(AppWindow::SavedList);
    ASSERT_TRUE(QDir().rename(drive, root + "/away/D"));
    ASSERT_NO_FATAL_FAILURE(makeCard(drive, "UUID-E", "drive E"));
    ASSERT_TRUE(QDir().mkpath(drive + "/backups"));
    AddTaskBoxViewController* editor = editFirstTask(oldWindow.backupPage);
    ASSERT_NE(editor, nullptr);
    editor->addSourcePaths({ drive + "/DCIM" }, false);
    EXPECT_EQ(editor->destinationPath, drive + "/backups;");
    doneWithoutBackingUp(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return oldWindow.vc.controller.findTask("Old")->backupSrc.size() == 2; }, 10000));
    EXPECT_EQ(oldWindow.vc.controller.findTask("Old")->backupDest, drive + "/backups;");
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEndDriveIdentity, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Archive" : "PlainCopy"; });
