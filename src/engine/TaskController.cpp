/*
 * Keeps the task list, TaskArray, in an encrypted JSON file and updates it when drives change.
 * loadTaskList decrypts and parses the file and gives each task the controller's delegate. A file
 * that cannot be decrypted or parsed is renamed aside. When a file can neither be read nor
 * renamed, fileSetAsideFailed_ makes saveTaskList refuse to overwrite it. saveTaskList encrypts
 * the whole array, writes it atomically and reports a failure in a message window;
 * updateTaskVolumePaths and giveDriveIdentity edit tasks for the drives present and then save, and
 * identities given to a drive are also handed to live runs of the affected tasks.
 */
#include "TaskController.h"

#include "AtomicFile.h"
#include "CopyStatus.h"
#include "EngineLog.h"
#include "ExternalVolumes.h"
#include "TaskListCipher.h"
#include "UtilityFunctions.h"
#include "VolumeIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <sys/stat.h>

TaskController::TaskController(TaskInfoDelegate* delegate, QObject* parent)
    : QObject(parent)
    , key(TaskListCipher::defaultKey())
    , iv(TaskListCipher::defaultIv())
    , taskInfoDelegate(delegate)
    , refreshTaskListsKeepSelection([this] { pushTaskLists(true); })
{
}

TaskController::~TaskController() = default;

QString TaskController::taskListFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no Documents location, both this and taskListPath are empty, which loading and saving
    // treat as having no list file.
    if (documents.isEmpty())
        return {};
    return documents + "/MorvantekZorvi";
}

QString TaskController::taskListPath()
{
    const QString folder = taskListFolder();
    return folder.isEmpty() ? QString() : folder + "/metadata.meta";
}

QString TaskController::listFolder() const
{
    // A set listFile_ replaces the default location for both the folder and the file.
    return listFile_.isEmpty() ? taskListFolder() : QFileInfo(listFile_).absolutePath();
}

QString TaskController::listPath() const
{
    return listFile_.isEmpty() ? taskListPath() : listFile_;
}

void TaskController::setAside(const QString& path)
{
    // The UTC stamp with milliseconds keeps two set-aside files from colliding, for example
    // path.bad-20240101-120000-123.
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
    const QString aside = path + ".bad-" + stamp;
    if (QFile::rename(path, aside)) {
        qCWarning(lcEngine).noquote() << "The unreadable task list was kept as " + aside;
        fileSetAsideFailed_ = false;
        return;
    }
    // It stays where it is, and no save may replace it.
    qCWarning(lcEngine).noquote() << "Cannot set the unreadable task list aside; it will not be overwritten: " + path;
    fileSetAsideFailed_ = true;
}

QList<TaskInfoPtr> TaskController::loadTaskList()
{
    const QString folder = listFolder();
    if (folder.isEmpty()) {
        qCWarning(lcEngine) << "No Documents folder: starting with an empty task list";
        return {};
    }
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    const QString path = listPath();
    // A missing file starts an empty list without setting the guard. A dangling symlink does not
    // exist by this test but still goes on to the open below, which fails and sets the guard, so
    // the link is not replaced by a save.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcEngine).noquote() << "Error deserializing JSON: " + file.errorString();
        fileSetAsideFailed_ = true; // cannot read it, so do not replace it either
        return {};
    }
    const QByteArray cipher = file.readAll();
    file.close();

    QByteArray plain;
    QString error;
    if (!TaskListCipher::decrypt(cipher, key, iv, plain, error)) {
        qCWarning(lcEngine).noquote() << "Error deserializing JSON: " + error;
        setAside(path);
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(lcEngine).noquote() << "Error deserializing JSON: " + parseError.errorString();
        setAside(path);
        return {};
    }
    // doc.array() is empty for a document that is not an array, so the flag must hold isArray
    // itself; an empty array is well formed and loads no tasks.
    bool wellFormed = doc.isArray();
    const QJsonArray array = doc.array();
    for (const QJsonValue& v : array)
        wellFormed = wellFormed && v.isObject();
    if (!wellFormed) {
        // Not a list of tasks: nothing to load, but not ours to destroy either.
        setAside(path);
        return {};
    }

    QList<TaskInfoPtr> tasks;
    tasks.reserve(array.size());
    for (const QJsonValue& v : array) {
        // Each loaded task gets this controller's delegate, as tasks made elsewhere do.
        TaskInfoPtr task = TaskInfo::initFromDictionary(v.toObject().toVariantMap(), false);
        task->taskInfoDelegate = taskInfoDelegate;
        tasks << task;
    }
    return tasks;
}

bool TaskController::saveTaskList()
{
    const QString path = listPath();
    if (path.isEmpty()) {
        qCWarning(lcEngine) << "No Documents folder: the task list was not saved";
        reportSaveFailure(tr("the Documents folder"), tr("there is no Documents folder"));
        return false;
    }
    // The guard blocks saving only while the kept file still exists; once it is gone, the flag is
    // cleared and saving goes ahead.
    if (fileSetAsideFailed_ && QFileInfo::exists(path)) {
        qCWarning(lcEngine).noquote() << "The task list was not saved: the unreadable file " + path + " is kept";
        reportSaveFailure(path, tr("the file there could not be read, and it is kept as it is"));
        return false;
    }
    fileSetAsideFailed_ = false;

    QJsonArray array;
    for (const TaskInfoPtr& task : TaskArray)
        array.append(QJsonObject::fromVariantMap(task->toDictionary()));
    const QByteArray plain = QJsonDocument(array).toJson(QJsonDocument::Indented);

    QByteArray cipher;
    QString error;
    if (!TaskListCipher::encrypt(plain, key, iv, cipher, error)) {
        qCWarning(lcEngine).noquote() << "The task list was not saved: " + error;
        reportSaveFailure(path, error);
        return false;
    }
    const QString folder = listFolder();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcEngine).noquote() << "The task list was not saved: cannot create " + folder;
        reportSaveFailure(path, tr("its folder cannot be created"));
        return false;
    }
    // The file is written with owner-only read and write permission, and a nonzero result is taken
    // as an errno value for the message.
    if (const int err = AtomicFile::write(path, cipher, S_IRUSR | S_IWUSR)) {
        error = CopyStatus::errnoText(err);
        qCWarning(lcEngine).noquote() << "The task list was not saved: " + path + ": " + error;
        reportSaveFailure(path, error);
        return false;
    }
    return true;
}

void TaskController::reportSaveFailure(const QString& path, const QString& reason)
{
    const QString text = tr("The task list could not be saved to \"%1\": %2. The tasks stay as they are while Zorvi "
                            "runs, but what changes now is lost when it quits, until the list can be saved.")
                             .arg(path, reason);
    // One change saves more than once (the list, then its drives followed): one window says it.
    if (text == saveFailureShown_)
        return;
    saveFailureShown_ = text;
    // Clearing the remembered text on the next event-loop turn means the same failure from a later
    // change is shown again.
    QTimer::singleShot(0, this, [this] { saveFailureShown_.clear(); });
    UtilityFunctions::showMessageView(messagePresenter, tr("Error"), "ic_log_fail", text, false);
}

void TaskController::updateTaskVolumePaths(bool refresh)
{
    const QStringList roots = ExternalVolumes::mountedRoots();

    // Identities first, so that one found on two volumes can be told apart from the rest.
    QStringList identities;
    for (const QString& root : roots) {
        qCDebug(lcEngine).noquote() << root;
        // identityAt may give a drive that shows no identity a new one, and that call saves the
        // list itself.
        identities << identityAt(root);
    }

    for (qsizetype v = 0; v < roots.size(); ++v) {
        const QString& volume = roots[v];
        const QString& identity = identities[v];
        // A volume that shows no identity, or one that another mounted volume shares, cannot show
        // which drive it is, so no entry is moved onto it.
        if (UtilityFunctions::isAmbiguousIdentity(identity) || identities.count(identity) > 1) {
            qCWarning(lcEngine).noquote() << "Volume " + volume + " has no unique identity; no task is moved to it";
            continue;
        }

        QList<TaskInfoPtr> rebuilt;
        rebuilt.reserve(TaskArray.size());
        // Every task is replaced by a copy even when nothing in it moves, and its schedule timer
        // is stopped first. Because TaskArray is replaced once per volume, later volumes work on
        // the copies made for earlier ones.
        for (const TaskInfoPtr& task : TaskArray) {
            task->stopScheduleTimer();
            TaskInfoPtr copy = UtilityFunctions::copyTaskInfo(task);
            copy->taskInfoDelegate = taskInfoDelegate;
            copy->backupSrc.clear();

            // Only entries tagged with this volume's identity and now resting under a different
            // root move; entries already on this volume, or with no ';' tag, stay as they are.
            const auto movedHere = [&](const QString& entry) {
                if (!entry.contains(';') || UtilityFunctions::identityPart(entry) != identity)
                    return false;
                const auto root = UtilityFunctions::getVolumeRoot(entry);
                return !(root && *root == volume);
            };
            const auto moved = [&](const QString& entry) {
                // The path part is rebased onto this volume, and the entry is tagged with the
                // identity again.
                const QString e = UtilityFunctions::replaceVolumePrefix(TaskInfo::pathPart(entry), volume) + ";" + identity;
                qCDebug(lcEngine).noquote() << e;
                return e;
            };

            for (const QString& entry : task->backupSrc)
                copy->backupSrc << (movedHere(entry) ? moved(entry) : entry);
            if (movedHere(task->backupDest))
                copy->backupDest = moved(task->backupDest);
            rebuilt << copy;
        }
        TaskArray = rebuilt;
    }

    // Saved once after all volumes are handled; the refresh runs only when it was asked for and a
    // callback is set.
    saveTaskList();

    if (refresh && refreshTaskListsKeepSelection)
        refreshTaskListsKeepSelection();
}

UtilityFunctions::NewIdentity TaskController::giveDriveIdentity(const QString& file, const std::optional<QString>& editedTask)
{
    const UtilityFunctions::NewIdentity given = UtilityFunctions::writeNewIdentity(file);
    // When no identity could be written, nothing changes and nothing is saved.
    if (!given.identity)
        return given;
    // The drive's root is the folder that holds the identity file.
    const QString root = QDir::cleanPath(QFileInfo(file).path());
    const QString& identity = *given.identity;
    for (const TaskInfoPtr& task : std::as_const(TaskArray)) {
        // Another task's sources and trees never: a drive without an identity in their place may
        // be another one of the same name.
        const TaskInfo::IdentityGiven toDrive { root, identity, TaskInfo::IdentityGiven::To::Drive };
        const TaskInfo::IdentityGiven toDestination { root, identity, TaskInfo::IdentityGiven::To::Destination };
        // Only the task being edited adopts the drive as a source drive; every task may adopt it
        // as a destination. An empty or absent edited name, as when identityAt calls this, means
        // destinations only.
        if (editedTask && !editedTask->isEmpty() && task->taskName == *editedTask && task->adoptIdentity(toDrive))
            handToRunsInFlight(task->taskName, toDrive);
        if (task->adoptIdentity(toDestination))
            handToRunsInFlight(task->taskName, toDestination);
    }
    saveTaskList();
    return given;
}

QString TaskController::identityAt(const QString& root)
{
    const std::optional<VolumeIdentity> found = VolumeIdentity::read(root + "/");
    if (!found)
        return {};
    if (found->state == VolumeIdentity::State::Missing)
        return giveDriveIdentity(found->file).identity.value_or(QStringLiteral("#"));
    return UtilityFunctions::identityShown(*found);
}

void TaskController::giveMissingIdentities(const TaskInfo& task)
{
    QStringList seen;
    // The result of identityAt is not kept: it is called to give an identity to each mounted drive
    // the task uses, with each root visited once even when several entries lie on it.
    for (const QString& entry : task.backupSrc + QStringList { task.backupDest }) {
        const std::optional<QString> root = ExternalVolumes::mountRoot(QDir::cleanPath(TaskInfo::pathPart(entry)));
        if (root && !seen.contains(*root)) {
            seen << *root;
            identityAt(*root);
        }
    }
}

void TaskController::handToRunsInFlight(const QString& taskName, const TaskInfo::IdentityGiven& given)
{
    // Expired runs are pruned first, and each live run of the named task gets the identity added
    // to its handedOut list.
    runs_.removeIf([](const std::weak_ptr<Run>& weak) { return weak.expired(); });
    for (const std::weak_ptr<Run>& weak : std::as_const(runs_)) {
        if (const RunPtr run = weak.lock(); run && run->task->taskName == taskName)
            run->handedOut << given;
    }
}
