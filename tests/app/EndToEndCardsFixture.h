#pragma once

// Cards mounted below media/, a backups folder, and what a person does with them through the
// window: "Photos" backed up from the editor (as a 7z archive when the parameter is set), task
// lists of earlier builds, cards swapped, renamed and given identities.
#include "EarlierBuildList.h"
#include "EndToEndSupport.h"

namespace endtoend {

// How a restore names a folder on a drive that a clone's identity makes it unable to tell.
inline const QString kTwins = "was not restored: more than one attached drive carries the identity of the drive it was backed "
                       "up from. Leave only that drive attached, then restore again.";

// The cards and folders of one test, below its own temporary folder.
class EndToEndCards : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(root + "/backups"));
    }
    void TearDown() override { ExternalVolumes::setOverride(std::nullopt, std::nullopt); }

    // A card with its identity file and one photo.
    static void makeCard(const QString& path, const QByteArray& identity, const QByteArray& photo)
    {
        ASSERT_TRUE(QDir().mkpath(path + "/DCIM"));
        writeAll(path + "/Zorvi.txt", identity);
        writeAll(path + "/DCIM/IMG_0001.JPG", photo);
    }
    // Card A in at `card`, another card of its name (card C) away, and a folder of the computer.
    void cardsAndFolder(const QString& card, const QString& folder)
    {
        ASSERT_NO_FATAL_FAILURE(makeCard(card, "UUID-A", "card A"));
        ASSERT_NO_FATAL_FAILURE(makeCard(root + "/away/C", "UUID-C", "card C"));
        ASSERT_TRUE(QDir().mkpath(folder));
        writeAll(folder + "/note.txt", "original");
        mount({ card });
    }
    void mount(const QStringList& cards) { ExternalVolumes::setOverride(QStringList { root + "/media" }, cards); }
    // "Photos" backed up from the editor, saved as a build from before drive identities were
    // recorded saved it: without "fixedSourceIdentities".
    void backUpPhotosInAnEarlierBuild(const QStringList& sources)
    {
        AppWindow window;
        ASSERT_NO_FATAL_FAILURE(backUpPhotos(window, sources));
        ASSERT_TRUE(saveAsEarlierBuild(window.vc.controller));
    }
    // Card A in at `card`, backed up by "Photos" in an earlier build.
    void cardABackedUpInAnEarlierBuild(const QString& card)
    {
        ASSERT_NO_FATAL_FAILURE(makeCard(card, "UUID-A", "card A"));
        mount({ card });
        ASSERT_NO_FATAL_FAILURE(backUpPhotosInAnEarlierBuild({ card + "/DCIM" }));
    }
    // Card A backed up by "Photos" in an earlier build at `card`, and in at `elsewhere` since.
    void cardABackedUpInAnEarlierBuildNowAt(const QString& card, const QString& elsewhere)
    {
        ASSERT_NO_FATAL_FAILURE(cardABackedUpInAnEarlierBuild(card));
        ASSERT_TRUE(QDir().rename(card, elsewhere));
        mount({ elsewhere });
    }
    // Card A in at `card` with an identity file that is empty, and card C away.
    void cardWithoutIdentityAndCardC(const QString& card)
    {
        ASSERT_NO_FATAL_FAILURE(makeCard(card, "", "card A"));
        ASSERT_NO_FATAL_FAILURE(makeCard(root + "/away/C", "UUID-C", "card C"));
        mount({ card });
    }
    // Card C in card A's place: the restore writes nothing and names the card folder with
    // `refusal`. Card A back: it gets its photo back.
    void restoreWithCardCThenCardA(AppWindow& window, const QString& card, const QString& refusal)
    {
        ASSERT_TRUE(QDir().rename(card, root + "/away/A") && QDir().rename(root + "/away/C", card));
        const QString said = restoreFirstTask(window.vc, window.restorePage);
        EXPECT_TRUE(said.startsWith("\"Photos\" restoration failed\nNothing was restored.\n\"" + card + "/DCIM\" " + refusal))
            << said.toStdString();
        EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card C");

        ASSERT_TRUE(QDir().rename(card, root + "/away/C") && QDir().rename(root + "/away/A", card));
        writeAll(card + "/DCIM/IMG_0001.JPG", "card A, later");
        EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Photos\" restoration complete");
        EXPECT_EQ(readAll(card + "/DCIM/IMG_0001.JPG"), "card A");
    }
    // Card A at `first` and card C, of the same name, at `second`.
    void twoCards(const QString& first, const QString& second)
    {
        ASSERT_NO_FATAL_FAILURE(makeCard(first, "UUID-A", "card A"));
        ASSERT_NO_FATAL_FAILURE(makeCard(second, "UUID-C", "card C"));
        mount({ first, second });
    }
    // The other way round: card C at `first`, card A at `second`; both photos changed since.
    void theOtherWayRound(const QString& first, const QString& second)
    {
        ASSERT_TRUE(QDir().rename(first, root + "/media/out") && QDir().rename(second, first)
                    && QDir().rename(root + "/media/out", second));
        writeAll(second + "/DCIM/IMG_0001.JPG", "card A, later");
        writeAll(first + "/DCIM/IMG_0001.JPG", "card C, later");
    }
    // Restore, with the cards the other way round: each gets its own photos back.
    void restoreGivesEachItsOwn(AppWindow& window, const QString& first, const QString& second)
    {
        EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Photos\" restoration complete");
        EXPECT_EQ(readAll(second + "/DCIM/IMG_0001.JPG"), "card A");
        EXPECT_EQ(readAll(first + "/DCIM/IMG_0001.JPG"), "card C");
    }
    // A task list of the last build that holds one task, as that build saved it.
    void saveLastBuildsTask(const QString& name, const QStringList& sources, const QString& destination)
    {
        AppWindow window;
        TaskController& c = window.vc.controller;
        c.TaskArray = { TaskInfo::initWithValues(name, "", sources, destination, { "0" }, GetParam() ? 2 : 1, "", "None", 0, 0,
                                                 {}, {}, 0, 0, 0, 0, 0, 0, {}, false) };
        ASSERT_TRUE(c.saveTaskList());
    }
    TaskInfoPtr photos(AppWindow& window) { return window.vc.controller.findTask("Photos"); }
    // "Old", the first task, restores its folder `docs` from the Restore page and backs up from
    // the Backup page.
    static void oldRestoresAndBacksUp(AppWindow& window, const QString& docs)
    {
        writeAll(docs + "/note.txt", "changed");
        EXPECT_EQ(restoreFirstTask(window.vc, window.restorePage), "\"Old\" restoration complete");
        EXPECT_EQ(readAll(docs + "/note.txt"), "original");
        window.vc.onBackupTabClicked();
        ASSERT_TRUE(backUpFirstTask(window.backupPage));
        EXPECT_FALSE(closeMessage("\"Old\" backup complete").isEmpty());
    }
    // The drives the record knows its trees came from (an earlier archive's under any mount name).
    static QStringList drivesOfTrees(const TaskInfoPtr& task)
    {
        QStringList drives;
        for (const QString& recorded : task->fixedSourceIdentities)
            drives << TaskInfo::treeIdentity(recorded);
        return drives;
    }
    void backUpPhotos(AppWindow& window, const QStringList& sources)
    {
        ASSERT_NO_FATAL_FAILURE(addTaskInTheEditor(window.backupPage, sources, root + "/backups", "Photos", GetParam()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return photos(window) && photos(window)->backupStatus == 1; }, 60000));
        ASSERT_FALSE(closeMessage("\"Photos\" backup complete").isEmpty());
    }

    QTemporaryDir dir;
    const QString root = dir.path();
};

} // namespace endtoend
