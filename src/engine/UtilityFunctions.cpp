/*
 * Collects engine helpers that several pages share: a process-wide message presenter that
 * showMessageView forwards requests to, a rebuild of task records, size measurement, a free-space
 * lookup with a test override, and the volume identity helpers that read, create and hide the
 * identity file and move paths between volume roots. The size helpers pass one set of seen inodes
 * through every item of a call, so a hard-linked file adds its size once. Entries are often
 * "path;identity" strings. The size and free-space helpers use only the text before the first ";",
 * and identityPart returns the text after it. The presenter and the free-space override are held
 * in atomics.
 */
#include "UtilityFunctions.h"

#include "AtomicFile.h"
#include "CopyStatus.h"
#include "EngineLog.h"
#include "ExternalVolumes.h"
#include "FailPoint.h"
#include "MessagePresenter.h"
#include "SizeText.h"
#include "TreeSize.h"
#include "VolumeIdentity.h"
#include "messageViewDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The installed presenter, which is not owned. While it is null, showMessageView only logs the
// request.
std::atomic<MessagePresenter*> g_presenter { nullptr };

// This is the second file-system type, besides MSDOS_SUPER_MAGIC, on which hideFile sets the
// hidden attribute.
constexpr long kExfatSuperMagic = 0x2011BAB0;

// Sets the FAT hidden attribute where the file system has one; elsewhere there is nothing
// to set and that counts as done.
bool hideFile(const QString& path, QString& error)
{
    // The path is converted to the local 8-bit encoding that the system calls take.
    const QByteArray name = QFile::encodeName(path);
    struct statfs fs;
    if (::statfs(name.constData(), &fs) != 0) {
        error = CopyStatus::errnoText(errno);
        return false;
    }
    // Other file systems have no hidden attribute, so the call succeeds with no error set.
    if (long(fs.f_type) != long(MSDOS_SUPER_MAGIC) && long(fs.f_type) != kExfatSuperMagic)
        return true;
    // The attribute ioctls need a descriptor. O_CLOEXEC keeps it out of any child process started
    // meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = CopyStatus::errnoText(errno);
        return false;
    }
    bool ok = true;
    quint32 attributes = 0;
    // This is a read-modify-write: the current attributes are read first, so OR-ing in ATTR_HIDDEN
    // leaves the other attribute bits as they were.
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
        // A driver without the attribute calls: nothing to set.
        ok = errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP;
        // ok stays true for those three errno values only, so a driver without the calls counts as
        // success and any other error is reported.
        if (!ok)
            error = CopyStatus::errnoText(errno);
    } else {
        attributes |= ATTR_HIDDEN;
        if (::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes) != 0) {
            error = CopyStatus::errnoText(errno);
            ok = false;
        }
    }
    ::close(fd);
    // The descriptor has been closed on every path that opened it, whatever ok is.
    return ok;
}

QStringList nonEmptyComponents(const QString& path)
{
    // Empty pieces are dropped, so "/a//b/" gives ["a", "b"]. Doubled or trailing slashes never
    // add components.
    return path.split('/', Qt::SkipEmptyParts);
}

} // namespace

// ---------------------------------------------------------------- message window

void UtilityFunctions::setMessagePresenter(MessagePresenter* presenter)
{
    // The pointer is stored without ownership. It must be reset to null before the presenter is
    // destroyed, or later loads return a dangling pointer.
    g_presenter = presenter;
}

MessagePresenter* UtilityFunctions::messagePresenter()
{
    return g_presenter.load();
}

void UtilityFunctions::showMessageView(QObject* presenter, const QString& title, const QString& imageName,
                                       const QString& message, bool showSecondBtn)
{
    MessageRequest request;
    request.title = title;
    request.imageName = imageName;
    request.message = message;
    request.showSecondBtn = showSecondBtn;
    // dynamic_cast yields null when presenter is not a messageViewDelegate, and the answer then
    // goes to no delegate.
    showMessageView(presenter, request, dynamic_cast<messageViewDelegate*>(presenter));
}

void UtilityFunctions::showMessageView(QObject* presenter, const MessageRequest& request,
                                       messageViewDelegate* delegate)
{
    // The pointer is loaded once, so the null check and the present call use the same presenter
    // even if setMessagePresenter runs concurrently.
    MessagePresenter* p = g_presenter.load();
    if (!p) {
        qCInfo(lcEngine) << "no message window to show:" << request.title << request.message;
        return;
    }
    p->present(presenter, request, delegate);
}

// ---------------------------------------------------------------- tasks

TaskInfoPtr UtilityFunctions::copyTaskInfo(const TaskInfoPtr& t)
{
    // A null task copies to null.
    if (!t)
        return nullptr;
    // A new TaskInfo is built from the stored fields instead of sharing t.
    TaskInfoPtr copy = TaskInfo::initWithValues(t->taskName, t->lastBackupDate, t->backupSrc, t->backupDest, t->backupId,
                                                t->function, t->password, t->scheduleMode, t->hour, t->minute, t->date,
                                                t->weekday, t->backupStatus, t->restoreStatus, t->totalSize, t->fileCount,
                                                t->directoryCount, t->isOtbChecked, t->fixedSourcePaths, true);
    // fixedSourceIdentities is not among the initWithValues arguments, so it is set on the new
    // object afterwards.
    copy->fixedSourceIdentities = t->fixedSourceIdentities;
    return copy;
}

// ---------------------------------------------------------------- sizes

namespace {

// What copying `path` writes: links measured by what they point to, folders by the space
// their files take, sparse files without their holes, and a file with several names once.
qint64 itemSize(const QString& path, TreeSize::SeenInodes& seen, QStringList* unreadable, QStringList* workFolders)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // stat follows links. When it fails, lstat tells a link whose target is gone apart from a path
    // that is missing or unreadable.
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        if (::lstat(name.constData(), &st) == 0) // a dangling link is copied as itself
            return qint64(st.st_size);
        const QString problem = QStringLiteral("%1: %2").arg(path, CopyStatus::errnoText(err));
        qCInfo(lcEngine).noquote() << "Error: " + problem;
        // Missing is nothing to measure; anything else hides what is there.
        if (unreadable && err != ENOENT && err != ENOTDIR)
            *unreadable << problem;
        // Every failure case adds 0 to the caller's sum.
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        qint64 total = 0;
        // Folders are summed by allocated size through TreeSize. The same seen set is passed in,
        // so hard links inside folders and across entries count once.
        TreeSize::sumBelow(path, TreeSize::Measure::Allocated, total, &seen, unreadable, workFolders);
        return total;
    }
    // Only regular files with more than one link are recorded. insert().second is false when the
    // (device, inode) pair was seen before, so only the first sighting counts.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !seen.insert({ st.st_dev, st.st_ino }).second)
        return 0;
    // st_blocks counts 512-byte units, and the smaller of the two values wins. A sparse file of
    // 10485760 bytes with 2048 blocks gives 1048576. A 100-byte file with 8 blocks gives 100,
    // because its length is below its 4096 allocated bytes.
    return std::min(qint64(st.st_size), qint64(st.st_blocks) * 512);
}

} // namespace

qint64 UtilityFunctions::getItemSize(const QString& path)
{
    // A fresh seen set is made for each call, so hard links met in one call never zero a file in
    // another.
    TreeSize::SeenInodes seen;
    return itemSize(path, seen, nullptr, nullptr);
}

qint64 UtilityFunctions::getTotalSize(const QStringList& entries, QStringList* unreadable, QStringList* workFolders)
{
    // One seen set covers all entries, so a file reachable from two entries is counted once.
    TreeSize::SeenInodes seen;
    qint64 total = 0;
    for (const QString& entry : entries) {
        // Only the path piece of a "path;identity" entry is measured. An entry that is empty or
        // only ";" is skipped.
        const QStringList pieces = entry.split(';', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        total += itemSize(pieces.first(), seen, unreadable, workFolders);
    }
    return total;
}

namespace {
// Any negative value means the real volume is asked.
std::atomic<qint64> g_freeSpaceForTests { -1 };
}

void UtilityFunctions::setFreeSpaceForTests(qint64 bytes) { g_freeSpaceForTests.store(bytes); }

qint64 UtilityFunctions::getFreeSpace(const QString& entry)
{
    // Any non-negative override, 0 included, is returned without touching the file system.
    if (const qint64 forced = g_freeSpaceForTests.load(); forced >= 0)
        return forced;
    const QStringList pieces = entry.split(';', Qt::SkipEmptyParts);
    const QString path = pieces.isEmpty() ? QString() : pieces.first();
    struct statvfs fs;
    // A missing path piece and a failed statvfs both give 0.
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &fs) != 0) {
        qCInfo(lcEngine).noquote() << "Check failed for " + path + ".\n";
        return 0;
    }
    if (fs.f_blocks == 0) // a volume without sizes (proc, sysfs, ...)
        return 0;
    // f_bavail counts blocks free to unprivileged users, in f_frsize units. For example, 1000
    // blocks of 4096 bytes give 4096000.
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    qCInfo(lcEngine).noquote() << "Free space on " + path + " is " + QString::number(free) + " bytes";
    return free;
}

QString UtilityFunctions::formatSize(qint64 bytes)
{
    return SizeText::format(bytes);
}

// ---------------------------------------------------------------- volume identity

std::optional<QString> UtilityFunctions::getVolumeUUID(const QString& path)
{
    // When read returns nothing for the path, the result is nullopt.
    const std::optional<VolumeIdentity> found = VolumeIdentity::read(TaskInfo::pathPart(path));
    if (!found)
        return std::nullopt;
    // A missing file is written now. If the write fails, the result is "#", which
    // isAmbiguousIdentity counts as telling no volume apart.
    if (found->state == VolumeIdentity::State::Missing)
        return writeNewIdentity(found->file).identity.value_or(QStringLiteral("#"));
    // States other than Missing never write the file.
    return identityShown(*found);
}

QString UtilityFunctions::identityShown(const VolumeIdentity& found)
{
    // Only an Unusable file logs its reason. Only Carried returns its text, and every other state
    // returns an empty string.
    if (found.state == VolumeIdentity::State::Unusable)
        qCInfo(lcEngine).noquote() << "Error: " + found.file + ": " + found.reason;
    return found.state == VolumeIdentity::State::Carried ? found.identity : QString();
}

UtilityFunctions::NewIdentity UtilityFunctions::writeNewIdentity(const QString& file)
{
    NewIdentity result;
    // The result is the 36-character form with dashes, in upper case and without braces.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Never written through a link: a new file is renamed over whatever is there.
    const int err = AtomicFile::write(file, uuid.toUtf8(), 0644);
    // On failure identity stays empty. error and reason let callers such as driveFull tell a full
    // drive from other failures.
    if (err != 0) {
        result.error = err;
        result.reason = CopyStatus::errnoText(err);
        qCInfo(lcEngine).noquote() << "write uuid to \"" + file + "\" fail";
        qCInfo(lcEngine).noquote() << "Error: " + result.reason;
        return result;
    }
    // The FailPoint is hit after the file is in place and before it is hidden.
    FailPoint::hit("identity-written");
    // The identity is on the drive now, hidden or not: it is the drive's.
    QString error;
    // A hiding failure is only logged, and the identity is returned all the same.
    if (!hideFile(file, error))
        qCWarning(lcEngine).noquote() << "The identity file \"" + file + "\" could not be hidden: " + error;
    result.identity = uuid;
    return result;
}

std::optional<QString> UtilityFunctions::readVolumeUUID(const QString& path)
{
    const std::optional<VolumeIdentity> found = VolumeIdentity::read(TaskInfo::pathPart(path));
    // Unlike getVolumeUUID, a missing file gives nullopt and nothing is written.
    if (!found || found->state == VolumeIdentity::State::Missing)
        return std::nullopt;
    return found->identity;
}

bool UtilityFunctions::isExternalVolumePath(const QString& path)
{
    return ExternalVolumes::isExternalPath(path);
}

QString UtilityFunctions::tagPathWithDevice(const QString& path)
{
    if (!isExternalVolumePath(path))
        return path;
    // An identity of nullopt becomes empty, giving "path;".
    return path + ";" + getVolumeUUID(path).value_or(QString());
}

std::optional<QString> UtilityFunctions::getVolumeRoot(const QString& entry)
{
    return ExternalVolumes::volumeRoot(TaskInfo::pathPart(entry));
}

QString UtilityFunctions::replaceVolumePrefix(const QString& path, const QString& newRoot)
{
    const QStringList parts = nonEmptyComponents(path);
    const QStringList rootParts = nonEmptyComponents(newRoot);
    // How much of the path is its old root: known from the mount bases, otherwise as deep
    // as the new root.
    qsizetype oldDepth = rootParts.size();
    // If the path lies under a known volume root, the old depth is that root's component count.
    // For example, /media/u/Old//a/b/ has root /media/u/Old, so parts is [media, u, Old, a, b] and
    // oldDepth is 3. Onto /media/u/New this gives /media/u/New/a/b.
    if (const auto oldRoot = ExternalVolumes::volumeRoot(path))
        oldDepth = nonEmptyComponents(*oldRoot).size();
    QStringList out = rootParts;
    // std::min keeps the start index inside parts. A path shallower than the old depth maps to the
    // new root alone.
    for (qsizetype i = std::min(oldDepth, parts.size()); i < parts.size(); ++i)
        out << parts[i];
    return "/" + out.join('/');
}

QString UtilityFunctions::identityPart(const QString& entry)
{
    // Empty pieces are kept here, so "path;" gives an empty identity and "path;X;Y" gives X.
    const QStringList pieces = entry.split(';');
    return pieces.size() > 1 ? pieces[1] : QString();
}
