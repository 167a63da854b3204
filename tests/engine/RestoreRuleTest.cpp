// One rule decides every write of a restore onto a drive, walked over what can be attached
// where, under which mount name, for every kind of record and what the user does next, in
// each mode:
// - a tree recorded with an identity goes only onto the one attached drive that shows it, at
//   its stored path or at the same path below that drive's root;
// - a tree recorded with no identity goes only onto a drive that shows none, at its stored path;
// - an earlier build's record, which recorded no identities, learns them as its list is read:
//   a plain copy's tree i is of entry i's drive, wherever that entry is now; an archive's tree
//   is of the one entry at its path below a drive's root, while its last backup succeeded;
//   where that cannot be told (two cards of one name, an edit since), it goes nowhere;
// - a drive given a new identity gives it only to the entries and trees of the task whose
//   editor chose it, and to a destination on it while it holds that task's backup: never to
//   another task's sources, whether the editor ends with Done or Cancel, and also while a
//   backup of the task is going on.
#include "EarlierBuildList.h"
#include "EngineTestSupport.h"
#include "FailPointHold.h"
#include "RestoreRuleRows.h"
#include "TaskRunFakes.h"
#include "TestFiles.h"

#include "ExternalVolumes.h"
#include "UtilityFunctions.h"
#include "VolumeIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <tuple>

namespace {

using namespace restorerule;

class RestoreRule : public ::testing::TestWithParam<Walk> {
protected:
    qint64 mode() const { return std::get<0>(GetParam()); }
    Record record() const { return std::get<1>(GetParam()); }
    Part part() const { return std::get<2>(GetParam()); }
    bool newIdentityRows() const { return part() != Part::WithIdentities && part() != Part::WithoutIdentities; }
    bool cancelled() const { return part() == Part::NewCancelled || part() == Part::NewCancelledInFlight; }
    bool inFlight() const { return part() == Part::NewDoneInFlight || part() == Part::NewCancelledInFlight; }
    QList<Subject> subjects() const
    {
        return part() == Part::WithIdentities ? QList<Subject> { Subject::Photos, Subject::Pair }
                                              : QList<Subject> { Subject::Unnamed, Subject::Old };
    }
    bool earlierArchive() const { return mode() != 1 && record() != Record::ThisBuild; }
    bool editedOnto() const { return record() == Record::EarlierEditedOnto || record() == Record::EarlierMovedThenEditedOnto; }
    bool movedSince() const { return record() == Record::EarlierMovedSince || record() == Record::EarlierMovedThenEditedOnto; }

    void SetUp() override
    {
        QDir(TaskController::taskListFolder()).removeRecursively();
        QDir().mkpath(dest());
        QDir().mkpath(home() + "/Music");
        writeFile(drive() + "/Zorvi.txt", "");
        QDir().mkpath(drive() + "/backups");
        for (Subject subject : subjects())
            ASSERT_NO_FATAL_FAILURE(backUp(subject));
    }
    void TearDown() override { ExternalVolumes::setOverride(std::nullopt, std::nullopt); }

    QString media() const { return tmp.path() + "/media"; }
    QString dest() const { return tmp.path() + "/backups"; }
    QString home() const { return tmp.path() + "/home"; }
    QString drive() const { return media() + "/BACKUP"; }   // "Old"'s
    QString identityFileOf(Subject subject) const { return (subject == Subject::Old ? drive() : media() + "/CARD") + "/Zorvi.txt"; }
    // Mounts every drive that is in media/ now.
    void mountPresent()
    {
        QStringList roots;
        for (const QString& name : QDir(media()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            roots << media() + "/" + name;
        ExternalVolumes::setOverride(QStringList { media() }, roots);
    }
    void clearCards()
    {
        for (const char* name : { "CARD", "CARD1", "CARD2" })
            QDir(media() + "/" + name).removeRecursively();
    }
    static QByteArray own(Card card) { return "card " + QByteArray::number(int(card)) + "'s own"; }
    static QByteArray backupOf(Card card) { return "the backup of card " + QByteArray::number(int(card)); }
    // The identity file a card carries now.
    QString shown(Card card) const
    {
        switch (card) {
        case Card::A:
        case Card::Clone: return identityOfA;
        case Card::C: return "UUID-C";
        default: return "";
        }
    }
    void putIn(const QString& mount, Card card, const QByteArray& photo)
    {
        const QString root = media() + "/" + mount;
        switch (card) {
        case Card::Unreadable: QDir().mkpath(root + "/Zorvi.txt"); break;
        case Card::Missing: break;
        default: writeFile(root + "/Zorvi.txt", shown(card).toUtf8()); break;
        }
        writeFile(root + "/DCIM/IMG_0001.JPG", photo);
    }
    QList<std::pair<QString, Card>> backedUpCards(Subject subject) const
    {
        switch (subject) {
        case Subject::Photos:
        case Subject::Unnamed: return { { "CARD", Card::A } };
        case Subject::Pair: return { { "CARD", Card::A }, { "CARD1", Card::C } };
        case Subject::Old: return {};
        }
        return {};
    }
    // The cards of the subject in, as they were backed up, with what card A carried then.
    void asBackedUp(Subject subject, bool withTheirBackups)
    {
        identityOfA = subject == Subject::Unnamed || subject == Subject::Old ? "" : "UUID-A";
        writeFile(drive() + "/Zorvi.txt", "");
        clearCards();
        for (const auto& [mount, card] : backedUpCards(subject))
            putIn(mount, card, withTheirBackups ? backupOf(card) : own(card));
        mountPresent();
    }
    // Its drives taken out and put in under other mount names (two cards: the other way round).
    void elsewhere(Subject subject)
    {
        if (subject == Subject::Old)
            QDir().rename(drive(), media() + "/BACKUP1");
        else if (subject == Subject::Pair)
            QDir().rename(media() + "/CARD", media() + "/out") && QDir().rename(media() + "/CARD1", media() + "/CARD")
                && QDir().rename(media() + "/out", media() + "/CARD1");
        else
            QDir().rename(media() + "/CARD", media() + "/CARD1");
        mountPresent();
    }
    void back(Subject subject)
    {
        if (subject == Subject::Old)
            QDir().rename(media() + "/BACKUP1", drive());
        else if (subject == Subject::Pair)
            elsewhere(subject);
        else
            QDir().rename(media() + "/CARD1", media() + "/CARD");
        mountPresent();
    }

    // The subject backed up by a task of this build; its record is kept as saved.
    void backUp(Subject subject)
    {
        asBackedUp(subject, true);
        QStringList sources;
        QString destination = dest();
        switch (subject) {
        case Subject::Photos: sources = { media() + "/CARD/DCIM;UUID-A" }; break;
        case Subject::Unnamed: sources = { media() + "/CARD/DCIM;" }; break;
        case Subject::Pair: sources = { media() + "/CARD/DCIM;UUID-A", media() + "/CARD1/DCIM;UUID-C" }; break;
        case Subject::Old:
            writeFile(home() + "/docs/note.txt", "the backup of docs");
            sources = { home() + "/docs" };
            destination = drive() + "/backups;";
            break;
        }
        TaskInfoPtr task = plainTask(taskName(subject), sources, destination, "None", mode());
        task->taskInfoDelegate = &c;
        c.TaskArray = { task };
        ASSERT_EQ(backUpSays(taskName(subject)), "\"" + taskName(subject) + "\" backup complete");
        saved[subject] = c.findTask(taskName(subject))->toDictionary();
    }

    // A folder chosen in the editor: a drive that shows no identity is given one through the task
    // list, for the task edited, and the editor's entries on that drive that hold none name it; a
    // drive that shows one vouches for that folder only.
    QString choose(Editing& editing, const QString& path)
    {
        const std::optional<VolumeIdentity> file = VolumeIdentity::read(path);
        if (!file)
            return path;
        if (file->state == VolumeIdentity::State::Carried) {
            editing.chosen.append({ path, file->identity, TaskInfo::IdentityGiven::To::Folder });
            return path + ";" + file->identity;
        }
        const UtilityFunctions::NewIdentity given = c.giveDriveIdentity(file->file, editing.task);
        EXPECT_TRUE(given.identity.has_value()) << "the rows' drives can all be given one";
        const QString identity = given.identity.value_or("#");
        const QString root = QFileInfo(file->file).path();
        for (QString& entry : editing.sources)
            entry = TaskInfo::adoptingDriveIdentity(entry, root, identity);
        editing.destination = TaskInfo::adoptingDriveIdentity(editing.destination, root, identity);
        editing.chosen.append({ root, identity, TaskInfo::IdentityGiven::To::Drive });
        return path + ";" + identity;
    }
    // Its pencil; the folders `added` chosen, and the destination again with `destinationAgain`;
    // Done, or Cancel.
    void edit(const QString& name, const QStringList& added, bool cancel = false, bool destinationAgain = false)
    {
        const TaskInfoPtr opened = c.findTask(name);
        Editing editing { name, opened->backupSrc, opened->backupDest, {} };
        for (const QString& path : added)
            editing.sources << choose(editing, path);
        if (destinationAgain)
            editing.destination = choose(editing, TaskInfo::pathPart(opened->backupDest));
        if (cancel)
            return;
        TaskInfoPtr edited = plainTask(name, editing.sources, editing.destination, "None", opened->function);
        const TaskInfoPtr before = UtilityFunctions::copyTaskInfo(opened);
        for (const TaskInfo::IdentityGiven& chosen : std::as_const(editing.chosen))
            before->adoptIdentity(chosen);
        edited->keepIdentitiesGivenTo(*before);
        edited->keepFixedSourcesOf(*before, edited->readsSameBackupAs(*before));
        c.runTask(edited, "Modify", true);
    }
    // "New", made in the editor with these folders; Done, or Cancel.
    void addNew(const QStringList& sources, const QString& destination, bool cancel = false)
    {
        Editing editing;
        for (const QString& path : sources)
            editing.sources << choose(editing, path);
        editing.destination = choose(editing, destination);
        if (!cancel)
            c.runTask(plainTask("New", editing.sources, editing.destination, "None", mode()), "Add", true);
    }
    // Zorvi quits and starts again: the list is read and its entries follow their drives.
    void restart()
    {
        for (const TaskInfoPtr& task : std::as_const(c.TaskArray))
            task->stopScheduleTimer();
        c.TaskArray = c.loadTaskList();
        c.updateTaskVolumePaths(false);
    }

    // The earlier build's editor, Done without backing up: each card's folder chosen again on the
    // other card of its name, in the same place. That editor set the status back, and kept the
    // plain copy's tree of an entry only while the entry stayed as it was, at its index.
    static void editOntoTheOtherCard(TaskInfo& task)
    {
        QStringList trees;
        for (qsizetype i = 0; i < task.backupSrc.size(); ++i) {
            const QString entry = task.backupSrc.at(i);
            if (entry.contains(';'))
                task.backupSrc[i] = TaskInfo::pathPart(entry) + ";"
                    + (UtilityFunctions::identityPart(entry) == "UUID-C" ? "UUID-A" : "UUID-C");
            trees << (task.backupSrc.at(i) == entry ? task.fixedSourcePaths.value(i) : QString());
        }
        while (!trees.isEmpty() && trees.last().isEmpty())
            trees.removeLast();
        task.fixedSourcePaths = trees;
        task.backupStatus = 0;
        task.lastBackupDate.clear();
    }

    // Makes the record of the given kind the task list's, with the subject's drives in as backed up.
    void makeRecord(Subject subject)
    {
        asBackedUp(subject, false);
        c.TaskArray = { TaskInfo::initFromDictionary(saved.at(subject), false) };
        if (record() == Record::ThisBuild) {
            ASSERT_TRUE(c.saveTaskList());
        } else {
            // That build saw its drives elsewhere after its last backup, and its entries followed.
            if (movedSince()) {
                elsewhere(subject);
                c.updateTaskVolumePaths(false);
            }
            if (editedOnto())
                editOntoTheOtherCard(*c.TaskArray.first());
            ASSERT_TRUE(saveAsEarlierBuild(c));
            if (movedSince())
                back(subject);
        }
        // As the window starts: the list is read, then its entries follow their drives.
        c.TaskArray = c.loadTaskList();
        ASSERT_EQ(c.TaskArray.size(), 1);
        c.updateTaskVolumePaths(false);
        const QString name = taskName(subject);
        switch (record()) {
        case Record::ThisBuild:
        case Record::EarlierLoaded:
        case Record::EarlierMovedSince:
        case Record::EarlierEditedOnto:
        case Record::EarlierMovedThenEditedOnto:
            break;
        case Record::EarlierEdited:
            edit(name, {});
            break;
        case Record::EarlierEditedElsewhere:
            elsewhere(subject);
            c.updateTaskVolumePaths(false);
            edit(name, {});
            back(subject);
            c.updateTaskVolumePaths(false);
            break;
        case Record::EarlierReplaced: {
            // Made anew in the editor over the same folders, and Replace.
            const TaskInfoPtr loaded = c.findTask(name);
            Editing editing;
            QStringList sources;
            for (const QString& entry : saved.at(subject).value("backupSrc").toStringList())
                sources << choose(editing, TaskInfo::pathPart(entry));
            const QString destination = choose(editing, TaskInfo::pathPart(loaded->backupDest));
            c.runTask(plainTask(name, sources, destination, "None", mode()), "Add", true);
            ASSERT_TRUE(w.presenter.shown.back().message.startsWith("Task name already exists"));
            c.btnClicked(0);
            ASSERT_NE(c.findTask(name), loaded);
            break;
        }
        }
    }

    // What the user does next; with `cancel`, the editor ends with Cancel (and, unless a backup is
    // going on, Zorvi is started again).
    void then(Subject subject, Then then, bool cancel = false, bool restartAfter = true)
    {
        const QString name = taskName(subject);
        const QString onItsDrive = subject == Subject::Old ? drive() + "/other" : media() + "/CARD/backups";
        switch (then) {
        case Then::Nothing:
            break;
        case Then::AddsSameCard:
            if (subject == Subject::Old) {
                edit(name, {}, cancel, true);
                break;
            }
            QDir().mkpath(media() + "/CARD/Videos");
            edit(name, { media() + "/CARD/Videos" }, cancel);
            break;
        case Then::AddsOtherCard:
            putIn("CARD2", Card::C, own(Card::C));
            QDir().mkpath(media() + "/CARD2/Clips");
            mountPresent();
            edit(name, { media() + "/CARD2/Clips" }, cancel);
            break;
        case Then::AddsComputer:
            edit(name, { home() + "/Music" }, cancel);
            break;
        case Then::OtherTaskSourceOnIt:
            QDir().mkpath(onItsDrive);
            addNew({ onItsDrive }, home() + "/Music", cancel);
            break;
        case Then::OtherTaskOnIt:
            QDir().mkpath(onItsDrive);
            addNew({ home() + "/Music" }, onItsDrive, cancel);
            break;
        case Then::OtherTaskOnAnotherDrive:
            // "Old"'s drive out; in its place a drive without an identity that holds no backup of it.
            QDir().rename(drive(), media() + "/BACKUP-away");
            writeFile(drive() + "/Zorvi.txt", "");
            QDir().mkpath(drive() + "/backups");
            QDir().mkpath(drive() + "/other");
            mountPresent();
            addNew({ home() + "/Music" }, drive() + "/other", cancel);
            break;
        case Then::IdentityAtStart:
            QFile::remove(identityFileOf(subject));
            if (!(cancel && restartAfter))
                c.updateTaskVolumePaths(false);   // as any page action does
            break;
        }
        if (cancel && restartAfter)
            restart();
    }
    // `act` while a backup of the subject is going on; the backup goes through.
    void whileItBacksUp(const QString& name, const std::function<void()>& act)
    {
        FailPointHold hold(mode() == 1 ? "backup-source-copied" : "archive-committed");
        // What it backs up is what the backup held already.
        for (const auto& [mount, card] : backedUpCards(name == "Unnamed" ? Subject::Unnamed : Subject::Old))
            writeFile(media() + "/" + mount + "/DCIM/IMG_0001.JPG", backupOf(card));
        const std::size_t before = w.presenter.shown.size();
        c.runTask(c.findTask(name), "Backup", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 30000));
        act();
        // A card is taken out as soon as it is read, before the run's end is recorded.
        const bool card = name == "Unnamed";
        if (card) {
            ASSERT_TRUE(QDir().rename(media() + "/CARD", tmp.path() + "/card-out"));
            mountPresent();
        }
        hold.release();
        EXPECT_EQ(said(before), "\"" + name + "\" backup complete");
        if (card) {
            ASSERT_TRUE(QDir().rename(tmp.path() + "/card-out", media() + "/CARD"));
            mountPresent();
        }
    }

    QString said(std::size_t before)
    {
        const bool done = QTest::qWaitFor([&] { return c.executingTasks.isEmpty() && w.presenter.shown.size() > before; }, 60000);
        return done ? w.presenter.shown.back().message : QString();
    }
    QString backUpSays(const QString& name)
    {
        const std::size_t before = w.presenter.shown.size();
        c.runTask(c.findTask(name), "Backup", true);
        return said(before);
    }
    // Restores as the Restore page asks for it; the message.
    QString restoreSays(const QString& name)
    {
        const std::size_t before = w.presenter.shown.size();
        c.restoreTask(c.findTask(name), "Restore");
        if (c.findTask(name)->function == 3) {
            c.restoreWithPassword("");
            c.restorePasswordPromptClosed();
        }
        return said(before);
    }

    // The trees the subject's backup holds, with what the record knows of their drives: `handed`,
    // when a new identity went to them.
    QList<Tree> treesOf(Subject subject, bool handed) const
    {
        // The earlier build's edit onto the other card left a plain copy no tree of it, and an
        // archive nothing that tells; an earlier archive of two cards of one name cannot tell
        // which tree is which card's.
        const bool known = !editedOnto();
        const bool recorded = !(editedOnto() && mode() == 1);
        switch (subject) {
        case Subject::Photos: return { { "CARD", "UUID-A", known, Card::A, recorded } };
        case Subject::Unnamed:
            // Made anew, its folder names the identity the editor gave the card, and the tree it
            // took over from the task it replaced still none: nothing tells they are one drive's.
            return { { "CARD", handed ? identityOfA : QString(), known && (handed || record() != Record::EarlierReplaced),
                       Card::A, recorded } };
        case Subject::Pair:
            return { { "CARD", "UUID-A", known && !earlierArchive(), Card::A, recorded },
                     { "CARD1", "UUID-C", known && !earlierArchive(), Card::C, recorded } };
        case Subject::Old: return {};
        }
        return {};
    }
    // The mount the rule lets the restore write a tree onto, or nothing.
    QString allowedMount(const Tree& tree, const Attached& attached) const
    {
        if (!tree.known)
            return {};
        if (UtilityFunctions::isAmbiguousIdentity(tree.identity)) {
            for (const auto& [mount, card] : attached.drives) {
                // A drive without an identity file has one once the restore has looked at the drives.
                if (mount == tree.mount && card != Card::Missing && shown(card).isEmpty())
                    return mount;
            }
            return {};
        }
        QStringList carriers;
        for (const auto& [mount, card] : attached.drives) {
            if (shown(card) == tree.identity)
                carriers << mount;
        }
        return carriers.size() == 1 ? carriers.first() : QString();
    }

    // With `attached` in, the subject's restore writes each card exactly as the rule says.
    void expectRestore(Subject subject, Then next, const Attached& attached, const QList<Tree>& trees, const QString& added)
    {
        const QString name = taskName(subject);
        clearCards();
        for (const auto& [mount, card] : attached.drives)
            putIn(mount, card, own(card));
        mountPresent();
        const QString message = restoreSays(name);

        std::map<QString, QByteArray> expected;
        bool everyTree = true;
        for (const Tree& tree : trees) {
            const QString mount = allowedMount(tree, attached);
            everyTree = everyTree && !mount.isEmpty();
            if (!mount.isEmpty())
                expected[mount] = backupOf(tree.card);
        }
        for (const auto& [mount, card] : attached.drives) {
            const QByteArray want = expected.count(mount) ? expected.at(mount) : own(card);
            EXPECT_EQ(readFile(media() + "/" + mount + "/DCIM/IMG_0001.JPG"), want) << mount.toStdString() << " | " << message.toStdString();
            if (card == Card::Empty) {
                EXPECT_EQ(readFile(media() + "/" + mount + "/Zorvi.txt"), "") << "rewritten";
            }
        }
        if (everyTree && added.isEmpty()) {
            EXPECT_EQ(message, "\"" + name + "\" restoration complete");
        } else {
            EXPECT_TRUE(message.startsWith("\"" + name + "\" restoration failed")) << message.toStdString();
        }
        // While the record knows the backup holds a tree, the restore never says to back up
        // first (which would replace it); a tree it knows the drive of is never called missing.
        for (const Tree& tree : trees) {
            if (tree.recorded) {
                EXPECT_FALSE(message.contains("Run the backup first")) << message.toStdString();
            }
            if (tree.known) {
                EXPECT_FALSE(namedAs(message, "is not in the last backup.").contains(media() + "/" + tree.mount + "/DCIM"))
                    << message.toStdString();
            }
        }
        // The added folder is named: not in the last backup, or on another drive than its own.
        // (A restore that finds a source's drive gone says only that, and one that holds none of
        // the sources it can tell says so.)
        if (!added.isEmpty() && !message.endsWith("Device is not exist") && !message.endsWith("Run the backup first.")) {
            EXPECT_TRUE(message.contains("/" + added + "\" is ")) << message.toStdString();
        }
        const QSet<QString> notInBackup = namedAs(message, "is not in the last backup.");
        EXPECT_FALSE(namedAs(message, "is in the backup but not one of this task's sources").intersects(notInBackup))
            << message.toStdString();
        // A record that holds its trees keeps the task listed while its folder holds them, also
        // where it cannot tell their drive: its restore says where they are.
        if (std::all_of(trees.begin(), trees.end(), [](const Tree& tree) { return tree.recorded; })) {
            EXPECT_TRUE(c.findTask(name)->hasCompleteBackup()) << message.toStdString();
        }
    }
    // "Old" restores its folder and backs up again.
    void expectOldWorks()
    {
        writeFile(home() + "/docs/note.txt", "changed");
        EXPECT_EQ(restoreSays("Old"), "\"Old\" restoration complete");
        EXPECT_EQ(readFile(home() + "/docs/note.txt"), "the backup of docs");
        EXPECT_EQ(backUpSays("Old"), "\"Old\" backup complete");
    }

    // The rows of the subjects with and without identities: each one's record, what the user
    // does next, and every place of its drives.
    void walkRecords();
    // The rows of a new identity given to what holds none.
    void walkNewIdentities();

    QTemporaryDir tmp;
    WiredController w;
    TaskController& c = w.controller;
    std::map<Subject, QVariantMap> saved;
    QString identityOfA;   // what card A's identity file holds now (or "Old"'s drive's)
};

void RestoreRule::walkRecords()
{
    for (Subject subject : subjects()) {
        const QString name = taskName(subject);
        const QList<Then> thens = subject == Subject::Pair ? QList<Then> { Then::Nothing }
            : subject == Subject::Old                      ? QList<Then> { Then::Nothing, Then::OtherTaskOnIt }
                                                           : QList<Then> { Then::Nothing, Then::AddsSameCard, Then::AddsOtherCard,
                                                                           Then::AddsComputer, Then::OtherTaskOnIt };
        for (Then next : thens) {
            const QList<Attached>& places = subject == Subject::Pair ? kTwoCards
                : subject == Subject::Old                            ? kItsDrive
                : next == Then::Nothing                              ? kOneCard
                                                                     : kAfterAnEdit;
            for (const Attached& attached : places) {
                SCOPED_TRACE((name + ", " + thenName(next) + ", " + attached.name).toStdString());
                ASSERT_NO_FATAL_FAILURE(makeRecord(subject));
                ASSERT_NO_FATAL_FAILURE(then(subject, next));

                // The editor gives a drive whose identity file is empty an identity when one of its
                // folders is chosen; nothing else writes that file. It goes to the entries and trees
                // of the task edited, never to another task's.
                const bool renewed = (subject == Subject::Unnamed || subject == Subject::Old)
                    && (record() == Record::EarlierReplaced || next == Then::AddsSameCard || next == Then::OtherTaskOnIt);
                // (Made anew, the card had its identity before this edit: a folder added vouches
                // for that folder only.)
                const bool handed = subject == Subject::Unnamed && next == Then::AddsSameCard && record() != Record::EarlierReplaced;
                const QString before = identityOfA;
                identityOfA = QString::fromUtf8(readFile(identityFileOf(subject)));
                if (renewed) {
                    EXPECT_EQ(identityOfA.size(), 36);
                } else {
                    EXPECT_EQ(identityOfA, before);
                }
                if (subject == Subject::Old)
                    expectOldWorks();
                else
                    expectRestore(subject, next, attached, treesOf(subject, handed), addedName(next));
            }
        }
    }
}

void RestoreRule::walkNewIdentities()
{
    for (Subject subject : subjects()) {
        const QString name = taskName(subject);
        const QList<Then> thens = subject == Subject::Old
            // (Its drive out first: a backup going on later leaves more in its backup than the
            // record of the next row holds.)
            ? QList<Then> { Then::OtherTaskOnAnotherDrive, Then::AddsSameCard, Then::OtherTaskOnIt, Then::IdentityAtStart }
            : QList<Then> { Then::AddsSameCard, Then::OtherTaskSourceOnIt, Then::OtherTaskOnIt, Then::IdentityAtStart };
        for (Then next : thens) {
            SCOPED_TRACE((name + ", " + thenName(next)).toStdString());
            ASSERT_NO_FATAL_FAILURE(makeRecord(subject));
            // A backup of "Old" cannot go on while its drive is out.
            if (inFlight() && next != Then::OtherTaskOnAnotherDrive) {
                // "Old" backs up a folder more than its last backup held: the run's end records it.
                if (subject == Subject::Old)
                    edit(name, { home() + "/Music" });
                ASSERT_NO_FATAL_FAILURE(whileItBacksUp(name, [&] { then(subject, next, cancelled(), false); }));
                if (cancelled())
                    restart();
            } else {
                ASSERT_NO_FATAL_FAILURE(then(subject, next, cancelled()));
            }
            const QString given = QString::fromUtf8(readFile(next == Then::OtherTaskOnAnotherDrive ? drive() + "/Zorvi.txt"
                                                                                                    : identityFileOf(subject)));
            EXPECT_EQ(given.size(), 36) << "a new identity";

            if (subject == Subject::Old) {
                if (next == Then::OtherTaskOnAnotherDrive) {
                    // That drive shows an identity now, and does not hold "Old"'s backup: it is not
                    // taken for "Old"'s, which comes back as it was.
                    writeFile(home() + "/docs/note.txt", "changed");
                    const QString restore = restoreSays(name);
                    EXPECT_TRUE(restore.startsWith("\"Old\" restoration failed\nThe destination \"" + drive()
                                                   + "/backups\" cannot be used: the drive in its place has been given an "
                                                     "identity since the task was made"))
                        << restore.toStdString();
                    const QString backup = backUpSays(name);
                    EXPECT_TRUE(backup.startsWith("\"Old\" backup failed\nThe destination")) << backup.toStdString();
                    EXPECT_EQ(readFile(home() + "/docs/note.txt"), "changed");
                    EXPECT_FALSE(QFileInfo::exists(drive() + "/backups/Old"));
                    QDir(drive()).removeRecursively();
                    QDir().rename(media() + "/BACKUP-away", drive());
                    mountPresent();
                    EXPECT_EQ(readFile(drive() + "/Zorvi.txt"), "");
                } else {
                    EXPECT_EQ(c.findTask(name)->backupDest, drive() + "/backups;" + given);
                }
                expectOldWorks();
                continue;
            }

            // Only the task whose editor chose a folder of the card takes its new identity.
            identityOfA = given;
            const bool handed = next == Then::AddsSameCard;
            const QString added = handed && !cancelled() ? QString("Videos") : QString();
            QList<QVariantMap> kept;
            for (const TaskInfoPtr& task : std::as_const(c.TaskArray))
                kept << task->toDictionary();
            const auto asKept = [&] {
                c.TaskArray.clear();
                for (const QVariantMap& record : std::as_const(kept))
                    c.TaskArray << TaskInfo::initFromDictionary(record, false);
            };
            EXPECT_EQ(c.findTask(name)->backupSrc.first(), media() + "/CARD/DCIM;" + (handed ? given : QString()));
            for (const Attached& attached : kAfterAnEdit) {
                SCOPED_TRACE(attached.name);
                asKept();
                expectRestore(subject, next, attached, treesOf(subject, handed), added);
            }
            // With the card in: a task that did not take the identity says how to give it; the
            // one that did backs the card up (the next rows keep the backup they were made with).
            asKept();
            clearCards();
            putIn("CARD", Card::A, own(Card::A));
            QDir().mkpath(media() + "/CARD/Videos");
            mountPresent();
            ASSERT_TRUE(QDir().rename(dest() + "/Unnamed", dest() + "/kept"));
            const QString backup = backUpSays(name);
            QDir(dest() + "/Unnamed").removeRecursively();
            ASSERT_TRUE(QDir().rename(dest() + "/kept", dest() + "/Unnamed"));
            if (handed) {
                EXPECT_EQ(backup, "\"Unnamed\" backup complete") << backup.toStdString();
            } else {
                EXPECT_EQ(backup, "\"Unnamed\" backup failed\n\"" + media()
                                      + "/CARD/DCIM\" cannot be backed up: the drive in its place has been given an identity "
                                        "since the task was made, so it cannot be told to be the drive the task was made with. "
                                        "If it is, open the task with the pencil and choose the folder again.");
            }
        }
    }
}

TEST_P(RestoreRule, ADriveIsWrittenExactlyWhenItShowsTheIdentityItsTreeWasRecordedWith)
{
    if (newIdentityRows())
        walkNewIdentities();
    else
        walkRecords();
}

const auto kModes = ::testing::Values(qint64(1), qint64(2), qint64(3));

std::string walkName(const ::testing::TestParamInfo<Walk>& info)
{
    const qint64 mode = std::get<0>(info.param);
    return std::string(mode == 1 ? "PlainCopy" : mode == 2 ? "Archive" : "EncryptedArchive") + "_"
        + recordName(std::get<1>(info.param)) + "_" + partName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Modes, RestoreRule,
                         ::testing::Combine(kModes,
                                            ::testing::Values(Record::ThisBuild, Record::EarlierLoaded, Record::EarlierMovedSince,
                                                              Record::EarlierEditedOnto, Record::EarlierMovedThenEditedOnto,
                                                              Record::EarlierEdited, Record::EarlierEditedElsewhere,
                                                              Record::EarlierReplaced),
                                            ::testing::Values(Part::WithIdentities, Part::WithoutIdentities)),
                         walkName);

INSTANTIATE_TEST_SUITE_P(NewIdentity, RestoreRule,
                         ::testing::Combine(kModes, ::testing::Values(Record::ThisBuild, Record::EarlierLoaded),
                                            ::testing::Values(Part::NewDone, Part::NewDoneInFlight, Part::NewCancelled,
                                                              Part::NewCancelledInFlight)),
                         walkName);

} // namespace
