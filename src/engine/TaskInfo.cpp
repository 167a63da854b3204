// The task record, its dictionary form and its timers. The runs live in TaskInfoRuns.cpp.
#include "TaskInfo.h"

#include "Clock.h"
#include "DispatchQueue.h"
#include "DispatchTimer.h"
#include "EngineLog.h"
#include "ExternalVolumes.h"
#include "SizePoll.h"
#include "TaskPaths.h"
#include "TreeSize.h"
#include "UtilityFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kTimerQueue = QStringLiteral("com.domain.app.timer");

// Ticks land this long after the minute boundary, so a timer that fires a little early
// still reads the new minute.
constexpr qint64 kBoundaryMarginMs = 100;

// Returns the wait until 100 ms past the next minute boundary, clamped to 1–61 s. At 12:34:50.300,
// intoMinute is 50300 and the wait is 60000 − 50300 + 100 = 9800 ms. At 12:34:59.950 the raw 150
// ms is raised to 1000 ms, so the tick lands 0.95 s into the new minute. The raw value never
// exceeds 60100, so the upper clamp is never reached.
std::chrono::milliseconds untilNextMinute(const QDateTime& now)
{
    const qint64 intoMinute = qint64(now.time().second()) * 1000 + now.time().msec();
    const qint64 ms = 60000 - intoMinute + kBoundaryMarginMs;
    return std::chrono::milliseconds(std::clamp<qint64>(ms, 1000, 61000));
}

// Minutes since the epoch, rounded down even before 1970. C++ division truncates toward zero, so
// negative seconds are shifted by 59 first. For example, −1 s gives (−60)/60 = −1 rather than 0,
// and −60 s gives (−119)/60 = −1.
qint64 epochMinute(const QDateTime& when)
{
    const qint64 secs = when.toSecsSinceEpoch();
    return secs >= 0 ? secs / 60 : (secs - 59) / 60;
}

// Accepts only a genuine string: a number or a list leaves `out` untouched and returns false, so
// the caller's default survives.
bool readText(const QVariant& v, QString& out)
{
    if (v.typeId() != QMetaType::QString)
        return false;
    out = v.toString();
    return true;
}

// Reads any signed, unsigned or floating value that is a whole number fitting in qint64; `out` is
// written only on success. An unsigned value above the qint64 maximum is refused rather than
// wrapped.
bool readInteger(const QVariant& v, qint64& out)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        out = v.toLongLong();
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(u);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON numbers arrive as doubles; only whole numbers in range are integers.
        const double d = v.toDouble();
        // NaN and infinities are refused, and so are fractions: 3.0 gives 3, while 3.5 fails.
        // Magnitudes at or above 9.2e18 are refused because they lie at the edge of the qint64
        // range (about 9.22e18), where the cast could overflow.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
            return false;
        out = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

// Accepts a QStringList or a variant list of strings and nothing else. It is all or nothing: one
// non-string item leaves `out` exactly as it was.
bool readTextList(const QVariant& v, QStringList& out)
{
    if (v.typeId() == QMetaType::QStringList) {
        out = v.toStringList();
        return true;
    }
    if (v.typeId() != QMetaType::QVariantList)
        return false;
    QStringList list;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return false;
        list << item.toString();
    }
    out = list;
    return true;
}

// Every item must pass readInteger. One bad item, such as 2.5 or a string, fails the whole list
// and keeps the previous value of `out`.
bool readIntegerList(const QVariant& v, QList<qint64>& out)
{
    if (v.typeId() != QMetaType::QVariantList)
        return false;
    QList<qint64> list;
    for (const QVariant& item : v.toList()) {
        qint64 n = 0;
        if (!readInteger(item, n))
            return false;
        list << n;
    }
    out = list;
    return true;
}

// `path` lies on the drive mounted at `root`.
bool onDriveAt(const QString& path, const QString& root)
{
    // No volume root means the path is on no drive, so it is never on the drive at `root`. Only
    // `root` is cleaned before the comparison.
    const std::optional<QString> on = ExternalVolumes::volumeRoot(path);
    return on && *on == QDir::cleanPath(root);
}

// Stores the elements as qint64 so that readInteger reads them back through its LongLong case.
QVariantList toVariantList(const QList<qint64>& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (qint64 n : list)
        out << QVariant::fromValue<qint64>(n);
    return out;
}

} // namespace

TaskInfo::TaskInfo() = default;

TaskInfo::~TaskInfo()
{
    // A released task must never be handed over or polled again.
    std::unique_ptr<DispatchTimer> schedule;
    {
        std::lock_guard lock(scheduleMutex_);
        schedule = std::move(scheduleTimer);
    }
    // The schedule timer is taken out under the lock and cancelled after the lock is released. It
    // is cancelled whatever scheduleMode holds, unlike stopScheduleTimer.
    if (schedule)
        schedule->cancel();
    stopBackupSizeTimer();
    stopRestoreSizeTimer();
}

std::shared_ptr<TaskInfo> TaskInfo::init()
{
    // Built with `new` because the constructor is private and std::make_shared could not reach it.
    // The result is a shared_ptr, so weak_from_this works for the timers.
    return std::shared_ptr<TaskInfo>(new TaskInfo());
}

std::shared_ptr<TaskInfo> TaskInfo::initWithValues(
    const QString& taskName, const QString& lastBackupDate, const QStringList& backupSrc,
    const QString& backupDest, const QStringList& backupId, qint64 function,
    const QString& password, const QString& scheduleMode, qint64 hour, qint64 minute,
    const QList<qint64>& date, const QList<qint64>& weekday, qint64 backupStatus,
    qint64 restoreStatus, qint64 totalSize, qint64 fileCount, qint64 directoryCount,
    qint64 isOtbChecked, const QStringList& fixedSourcePaths, bool delayFirstCheck)
{
    // Every field is set before applyScheduleRule, because without a delay the schedule timer's
    // first tick fires at once on the timer queue and reads hour, minute and the day lists.
    // fixedSourceIdentities stays empty here.
    auto task = init();
    task->taskName = taskName;
    task->lastBackupDate = lastBackupDate;
    task->backupSrc = backupSrc;
    task->backupDest = backupDest;
    task->backupId = backupId;
    task->function = function;
    task->password = password;
    task->scheduleMode = scheduleMode;
    task->hour = hour;
    task->minute = minute;
    task->date = date;
    task->weekday = weekday;
    task->backupStatus = backupStatus;
    task->restoreStatus = restoreStatus;
    task->totalSize = totalSize;
    task->fileCount = fileCount;
    task->directoryCount = directoryCount;
    task->isOtbChecked = isOtbChecked;
    task->fixedSourcePaths = fixedSourcePaths;
    task->applyScheduleRule(delayFirstCheck);
    return task;
}

std::shared_ptr<TaskInfo> TaskInfo::initFromDictionary(const QVariantMap& d, bool delayFirstCheck)
{
    // The fields that learnTreesOfEarlierBuild reads (function, backupStatus, backupSrc and
    // fixedSourcePaths) are all read before it runs, and the timer starts only after the record is
    // complete.
    auto task = init();
    TaskInfo& t = *task;
    // Each key on its own: a missing or wrongly typed value keeps the initial one.
    readText(d.value("taskName"), t.taskName);
    readText(d.value("lastBackupDate"), t.lastBackupDate);
    readTextList(d.value("backupSrc"), t.backupSrc);
    readText(d.value("backupDest"), t.backupDest);
    readTextList(d.value("backupId"), t.backupId);
    readInteger(d.value("function"), t.function);
    readText(d.value("password"), t.password);
    readText(d.value("scheduleMode"), t.scheduleMode);
    readInteger(d.value("hour"), t.hour);
    readInteger(d.value("minute"), t.minute);
    readIntegerList(d.value("date"), t.date);
    readIntegerList(d.value("weekday"), t.weekday);
    readInteger(d.value("backupStatus"), t.backupStatus);
    readInteger(d.value("restoreStatus"), t.restoreStatus);
    readInteger(d.value("totalSize"), t.totalSize);
    readInteger(d.value("fileCount"), t.fileCount);
    readInteger(d.value("directoryCount"), t.directoryCount);
    readInteger(d.value("isOtbChecked"), t.isOtbChecked);
    readTextList(d.value("fixedSourcePaths"), t.fixedSourcePaths);
    // Without the key, a list of an earlier build.
    if (!d.contains("fixedSourceIdentities")) {
        t.learnTreesOfEarlierBuild();
    } else {
        readTextList(d.value("fixedSourceIdentities"), t.fixedSourceIdentities);
        t.completeTreeIdentities();
    }
    // Runs last, so the first schedule check sees the finished record.
    t.applyScheduleRule(delayFirstCheck);
    return task;
}

QVariantMap TaskInfo::toDictionary() const
{
    QVariantMap d;
    d.insert("taskName", taskName);
    d.insert("lastBackupDate", lastBackupDate);
    d.insert("backupSrc", backupSrc);
    d.insert("backupDest", backupDest);
    d.insert("backupId", backupId);
    // The integers go in as qint64. A round trip through JSON brings them back as doubles, which
    // readInteger accepts when they are whole.
    d.insert("function", QVariant::fromValue<qint64>(function));
    d.insert("password", password);
    d.insert("scheduleMode", scheduleMode);
    d.insert("hour", QVariant::fromValue<qint64>(hour));
    d.insert("minute", QVariant::fromValue<qint64>(minute));
    d.insert("date", toVariantList(date));
    d.insert("weekday", toVariantList(weekday));
    d.insert("backupStatus", QVariant::fromValue<qint64>(backupStatus));
    d.insert("restoreStatus", QVariant::fromValue<qint64>(restoreStatus));
    d.insert("totalSize", QVariant::fromValue<qint64>(totalSize));
    d.insert("fileCount", QVariant::fromValue<qint64>(fileCount));
    d.insert("directoryCount", QVariant::fromValue<qint64>(directoryCount));
    d.insert("isOtbChecked", QVariant::fromValue<qint64>(isOtbChecked));
    d.insert("fixedSourcePaths", fixedSourcePaths);
    d.insert("fixedSourceIdentities", fixedSourceIdentities);
    return d;
}

// A mode of "None" or an empty mode starts no timer. Any other text, including an unknown mode,
// starts one, but checkSchedule never finds an unknown mode due.
void TaskInfo::applyScheduleRule(bool delayFirstCheck)
{
    if (scheduleMode != "None" && !scheduleMode.isEmpty())
        startScheduleTimer(delayFirstCheck);
}

// ---------------------------------------------------------------- schedule

void TaskInfo::startScheduleTimer(bool delayFirstCheck)
{
    // stopScheduleTimer does nothing when the mode is "None" or empty. In that case an existing
    // timer is dropped only by the assignment at the end of this method.
    stopScheduleTimer();

    auto timer = std::make_unique<DispatchTimer>(DispatchQueue::serial(kTimerQueue));
    const QDateTime now = Clock::current()->now();
    std::weak_ptr<TaskInfo> weak = weak_from_this();
    // The handler holds the task weakly, so a pending tick neither keeps a released task alive nor
    // touches it. Each tick checks first and then re-aims the timer at the next minute.
    timer->setHandler([weak]() {
        const auto task = weak.lock();
        if (!task)
            return;
        task->checkSchedule();
        task->armNextScheduleTick();
    });

    // The lock is held until scheduleTimer is assigned, even though the timer is resumed earlier.
    // A 0 ms first tick that calls checkSchedule waits on this mutex, so it finds the new timer
    // rather than a null one, which would make it return without checking.
    std::lock_guard lock(scheduleMutex_);
    if (delayFirstCheck) {
        // The current minute gets no check: a rebuilt task must not repeat the run its
        // predecessor may already have handed over.
        lastScheduledMinute_ = epochMinute(now);
        // For example, a task rebuilt at 09:00:20 with hour 9 and minute 0 gets its first tick
        // around 09:01:00.1. Even a tick that came early would find 09:00 already marked as handed
        // over.
        timer->schedule(untilNextMinute(now), 60s, 0ms);
    } else {
        timer->schedule(0ms, 60s, 0ms);
    }
    timer->resume();
    scheduleTimer = std::move(timer); // any earlier timer is cancelled as it is destroyed
}

void TaskInfo::stopScheduleTimer()
{
    // With no schedule there is nothing to stop, and any timer left in place is not touched.
    if (scheduleMode == "None" || scheduleMode.isEmpty())
        return;
    std::unique_ptr<DispatchTimer> old;
    {
        std::lock_guard lock(scheduleMutex_);
        old = std::move(scheduleTimer);
    }
    if (old)
        old->cancel();
}

void TaskInfo::armNextScheduleTick()
{
    // Re-aimed at every tick, so the checks follow the minute instead of drifting off it.
    std::lock_guard lock(scheduleMutex_);
    // Does nothing after a stop or cancel, so a tick that races a stop does not bring the timer
    // back.
    if (scheduleTimer && !scheduleTimer->isCancelled())
        scheduleTimer->schedule(untilNextMinute(Clock::current()->now()), 60s, 0ms);
}

void TaskInfo::checkSchedule()
{
    // The schedule's hour, minute and day are compared in local time. The epoch minute used below
    // does not depend on the time zone.
    const QDateTime now = Clock::current()->now().toLocalTime();
    {
        std::lock_guard lock(scheduleMutex_);
        if (!scheduleTimer || scheduleTimer->isCancelled())
            return;
        const QTime time = now.time();
        const QDate day = now.date();
        qCDebug(lcEngine) << "schedule check" << taskName << now.toString(Qt::ISODate);
        // Nothing is due outside the set hour and minute, so most ticks end here.
        if (time.minute() != minute || time.hour() != hour)
            return;
        bool due = false;
        // Weekly: Qt numbers the days from Monday = 1 to Sunday = 7, and `% 7 + 1` turns that into
        // Sunday = 1: Sunday 7 gives 1, Monday 1 gives 2. Monthly: a set day of 31 never matches
        // in a shorter month.
        if (scheduleMode == "Daily")
            due = true;
        else if (scheduleMode == "Weekly")
            due = weekday.contains(qint64(day.dayOfWeek() % 7 + 1)); // 1 = Sunday
        else if (scheduleMode == "Monthly")
            due = date.contains(qint64(day.day()));
        if (!due)
            return;
        // A second check within the same due minute (a late or early tick, or a direct call from a
        // test) is skipped, so each due minute is handed over at most once.
        const qint64 thisMinute = epochMinute(now);
        if (thisMinute == lastScheduledMinute_)
            return;
        lastScheduledMinute_ = thisMinute;
    }
    // The task is handed to the delegate on the main queue, outside the lock. If the task is
    // released first, nothing is handed over.
    std::weak_ptr<TaskInfo> weak = weak_from_this();
    DispatchQueue::main().async([weak]() {
        const auto task = weak.lock();
        if (task && task->taskInfoDelegate)
            task->taskInfoDelegate->startScheduledTask(task);
    });
}

// ---------------------------------------------------------------- progress polls

void TaskInfo::startSizeTimer(std::unique_ptr<DispatchTimer>& slot, int intervalMs)
{
    // Each start gets a fresh SizePoll, shared only by this timer's handler, so the progress state
    // of an earlier poll does not carry over.
    auto timer = std::make_unique<DispatchTimer>(DispatchQueue::serial(kTimerQueue));
    auto poll = std::make_shared<SizePoll>();
    std::weak_ptr<TaskInfo> weak = weak_from_this();
    // The copier advances copiedBytes as it writes; reading it costs nothing, unlike a walk
    // of the tree every 10 ms.
    timer->setHandler([weak, poll]() {
        const auto task = weak.lock();
        if (!task)
            return;
        // percentage is updated on every tick, but the delegate hears only the ticks SizePoll
        // marks for reporting.
        const SizePoll::Tick tick = poll->tick(task->copiedBytes.load(), task->totalSize);
        task->percentage = tick.percentage;
        if (tick.report && task->copyProgressDelegate)
            task->copyProgressDelegate->copyProgress(tick.percentage);
    });
    // An interval of 0 or below becomes 1 ms.
    timer->schedule(0ms, std::chrono::milliseconds(std::max(intervalMs, 1)), 0ms);
    timer->resume();
    // Replacing the slot drops any poll already running in it.
    slot = std::move(timer);
}

void TaskInfo::startBackupSizeTimer(int intervalMs)
{
    startSizeTimer(backupSizeTimer, intervalMs);
}

void TaskInfo::startRestoreSizeTimer(int intervalMs)
{
    startSizeTimer(restoreSizeTimer, intervalMs);
}

void TaskInfo::stopBackupSizeTimer()
{
    // Cancel first, then reset, so the slot is empty afterwards and a later start begins cleanly.
    // Calling this twice does nothing the second time.
    if (backupSizeTimer)
        backupSizeTimer->cancel();
    backupSizeTimer.reset();
}

void TaskInfo::stopRestoreSizeTimer()
{
    if (restoreSizeTimer)
        restoreSizeTimer->cancel();
    restoreSizeTimer.reset();
}

qint64 TaskInfo::folderSize(const QString& path)
{
    // stat follows symbolic links, so a link to a folder is measured as that folder. A path that
    // cannot be read counts as 0.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // A plain file reports its own byte size.
    if (!S_ISDIR(st.st_mode))
        return qint64(st.st_size);
    qint64 total = 0;
    // A folder is the apparent size of everything below it.
    TreeSize::sumBelow(path, TreeSize::Measure::Apparent, total);
    return total;
}

// ---------------------------------------------------------------- paths

QString TaskInfo::pathPart(const QString& entry)
{
    // Everything before the first ';'. For example, "a/b;id" gives "a/b", and an entry with no ';'
    // is returned whole.
    const qsizetype semicolon = entry.indexOf(';');
    return semicolon < 0 ? entry : entry.left(semicolon);
}

bool TaskInfo::samePlace(const QString& path, const QString& identity, const QString& otherPath,
                         const QString& otherIdentity)
{
    // Different identities are never one place, even at the same path.
    if (identity != otherIdentity)
        return false;
    const QString a = QDir::cleanPath(path);
    const QString b = QDir::cleanPath(otherPath);
    // Without a usable identity, drives cannot be told apart, so only the exact cleaned path
    // counts.
    if (UtilityFunctions::isAmbiguousIdentity(identity))
        return a == b;
    // Same identity: the paths are compared below the drive root, so the same drive mounted under
    // another name still matches. If either path is on no drive, the whole paths are compared.
    const std::optional<QString> belowA = ExternalVolumes::belowRoot(a);
    const std::optional<QString> belowB = ExternalVolumes::belowRoot(b);
    if (!belowA || !belowB)
        return a == b;
    return *belowA == *belowB;
}

QString TaskInfo::taskFolder() const
{
    // The destination's path part, then the task name: "d;id" for task "T" gives "d/T".
    return QStringLiteral("%1/%2").arg(pathPart(backupDest), taskName);
}

bool TaskInfo::readsSameBackupAs(const TaskInfo& other) const
{
    return function == other.function
        && samePlace(pathPart(backupDest), UtilityFunctions::identityPart(backupDest), pathPart(other.backupDest),
                     UtilityFunctions::identityPart(other.backupDest));
}

// ---------------------------------------------------------------- drives of the trees

void TaskInfo::learnTreesOfEarlierBuild()
{
    // Pairs of (tree, identity) kept in first-seen order without duplicates. They replace both
    // stored lists at the end.
    QList<std::pair<QString, QString>> learned;
    const auto learn = [&learned](const QString& tree, const QString& identity) {
        if (!learned.contains({ tree, identity }))
            learned.append({ tree, identity });
    };
    // A plain copy pairs tree i with backupSrc entry i. A tree with no entry at its index, or
    // whose entry is not on a drive, is given kUnknownIdentity if the tree is on a drive.
    if (function == 1) {
        // The plain copy recorded the tree of entry i as tree i, and the earlier editors kept the
        // two lists in step. Following a drive changes an entry's path, never its identity: tree i
        // is of entry i's drive wherever that entry is now.
        for (qsizetype i = 0; i < fixedSourcePaths.size(); ++i) {
            // Empty recorded trees are dropped.
            if (fixedSourcePaths.at(i).isEmpty())
                continue;
            const QString tree = QDir::cleanPath(fixedSourcePaths.at(i));
            // A tree on the computer gets the empty identity.
            if (!ExternalVolumes::isExternalPath(tree))
                learn(tree, QString());
            else if (i < backupSrc.size() && isDriveEntry(backupSrc.at(i)))
                learn(tree, UtilityFunctions::identityPart(backupSrc.at(i)));
            else
                learn(tree, kUnknownIdentity);
        }
    } else {
        // An archive recorded no paths: it holds each entry under the path the entry had at the
        // last backup, which following its drive may have changed since to another mount name.
        // Only below its drive's root does the path stay, so only an entry alone there can
        // be told to be the tree's, and only while the last backup succeeded: an edit since (which
        // set the status back) may have put another drive's folder in its place.
        QStringList belowRoots;
        // Collects each source's path below its drive root, so that two drives holding the same
        // folder under their roots can be detected.
        for (const QString& entry : std::as_const(backupSrc)) {
            if (const std::optional<QString> below = ExternalVolumes::belowRoot(pathPart(entry)))
                belowRoots << *below;
        }
        // For example, two drives that each hold "Photos" at their root give a count of 2. Both
        // trees are then kept under any mount name with an unknown identity, because the archive
        // cannot tell which one it holds.
        for (const QString& entry : std::as_const(backupSrc)) {
            if (pathPart(entry).isEmpty())
                continue;
            const QString tree = QDir::cleanPath(pathPart(entry));
            const QString identity = UtilityFunctions::identityPart(entry);
            if (!ExternalVolumes::isExternalPath(tree))
                learn(tree, QString());
            else if (backupStatus != 1 || belowRoots.count(*ExternalVolumes::belowRoot(tree)) > 1)
                learn(tree, kAnyMountName + kUnknownIdentity);
            else if (UtilityFunctions::isAmbiguousIdentity(identity))
                learn(tree, identity);   // a drive without an identity never followed: it is where it was
            else
                learn(tree, kAnyMountName + identity);
        }
    }
    // The stored lists are rebuilt from the learned pairs, so paths and identities end up in step,
    // one to one.
    fixedSourcePaths.clear();
    fixedSourceIdentities.clear();
    for (const auto& [tree, identity] : std::as_const(learned)) {
        fixedSourcePaths << tree;
        fixedSourceIdentities << identity;
    }
}

void TaskInfo::completeTreeIdentities()
{
    // Pads the missing identities. Then resize cuts any extra ones: 3 trees with 1 identity gain
    // 2, while 2 trees with 4 identities keep 2.
    while (fixedSourceIdentities.size() < fixedSourcePaths.size()) {
        const QString tree = fixedSourcePaths.at(fixedSourceIdentities.size());
        fixedSourceIdentities << (ExternalVolumes::isExternalPath(QDir::cleanPath(tree)) ? kUnknownIdentity : QString());
    }
    fixedSourceIdentities.resize(fixedSourcePaths.size());
}

QString TaskInfo::adoptingDriveIdentity(const QString& entry, const QString& root, const QString& identity)
{
    const QString path = pathPart(entry);
    // Returns the entry unchanged unless it lacks a usable identity and lies on the drive at
    // `root`. The new entry is the path part, ";", and the identity.
    if (!UtilityFunctions::isAmbiguousIdentity(UtilityFunctions::identityPart(entry)) || !onDriveAt(path, root))
        return entry;
    return path + ";" + identity;
}

bool TaskInfo::adoptIdentityWhere(const std::function<bool(const QString& path)>& at, const QString& identity)
{
    bool changed = false;
    // An entry takes the identity only when it lacks a usable one and `at` accepts its path.
    // Entries that already carry one are never replaced.
    const auto adopt = [&](QString& entry) {
        if (!UtilityFunctions::isAmbiguousIdentity(UtilityFunctions::identityPart(entry)) || !at(pathPart(entry)))
            return;
        entry = pathPart(entry) + ";" + identity;
        changed = true;
    };
    for (QString& entry : backupSrc)
        adopt(entry);
    adopt(backupDest);
    // Only indexes present in both lists are looked at, so a shorter identity list limits which
    // trees can be updated.
    const qsizetype trees = std::min(fixedSourcePaths.size(), fixedSourceIdentities.size());
    for (qsizetype k = 0; k < trees; ++k) {
        if (UtilityFunctions::isAmbiguousIdentity(fixedSourceIdentities.at(k)) && at(fixedSourcePaths.at(k))) {
            fixedSourceIdentities[k] = identity;
            changed = true;
        }
    }
    return changed;
}

bool TaskInfo::adoptIdentity(const IdentityGiven& given)
{
    switch (given.to) {
    case IdentityGiven::To::Drive:
        return adoptIdentityWhere([&given](const QString& path) { return onDriveAt(path, given.place); }, given.identity);
    case IdentityGiven::To::Folder: {
        // Only a folder on a drive can take a drive identity. A folder on the computer changes
        // nothing.
        const QString folder = QDir::cleanPath(given.place);
        if (!ExternalVolumes::isExternalPath(folder))
            return false;
        return adoptIdentityWhere([&folder](const QString& path) { return QDir::cleanPath(path) == folder; }, given.identity);
    }
    case IdentityGiven::To::Destination:
        return adoptDestinationIdentity(given.place, given.identity);
    }
    // Reached only with a value outside the three enumerators.
    return false;
}

bool TaskInfo::adoptDestinationIdentity(const QString& root, const QString& identity)
{
    // The candidate is built from the current destination, so taskFolder still names the folder on
    // that drive.
    const QString adopted = adoptingDriveIdentity(backupDest, root, identity);
    // The drive shows it holds this task's backup in a folder of its own, not through a link.
    if (adopted == backupDest || !backupPresent() || !TaskPaths::isRealDirectory(taskFolder()))
        return false;
    backupDest = adopted;
    return true;
}

namespace {

// `without` holds no identity where `with` holds one, at the same path.
bool givenAtSamePlace(const QString& without, const QString& with)
{
    // Path parts are compared as written, without cleaning, unlike the comparisons done in
    // samePlace.
    return TaskInfo::pathPart(without) == TaskInfo::pathPart(with)
        && UtilityFunctions::isAmbiguousIdentity(UtilityFunctions::identityPart(without))
        && !UtilityFunctions::isAmbiguousIdentity(UtilityFunctions::identityPart(with));
}

} // namespace

void TaskInfo::keepIdentitiesGivenTo(const TaskInfo& listed)
{
    // Entries are matched by index over the shorter list. Entries the editor added beyond the
    // length of `listed` are left alone.
    const qsizetype both = std::min(backupSrc.size(), listed.backupSrc.size());
    for (qsizetype i = 0; i < both; ++i) {
        if (givenAtSamePlace(backupSrc.at(i), listed.backupSrc.at(i)))
            backupSrc[i] = listed.backupSrc.at(i);
    }
    if (givenAtSamePlace(backupDest, listed.backupDest))
        backupDest = listed.backupDest;
}

QList<std::pair<QString, QString>> TaskInfo::identitiesChosenOver(const TaskInfo& listed) const
{
    QList<std::pair<QString, QString>> chosen;
    const auto note = [&chosen](const QString& entry) {
        // Paths are cleaned so that the same folder written two ways is noted once.
        const std::pair<QString, QString> folder { QDir::cleanPath(pathPart(entry)), UtilityFunctions::identityPart(entry) };
        if (!chosen.contains(folder))
            chosen << folder;
    };
    // The argument order is the reverse of keepIdentitiesGivenTo: here this task holds the
    // identity and `listed` lacks it.
    const qsizetype both = std::min(backupSrc.size(), listed.backupSrc.size());
    for (qsizetype i = 0; i < both; ++i) {
        if (givenAtSamePlace(listed.backupSrc.at(i), backupSrc.at(i)))
            note(backupSrc.at(i));
    }
    if (givenAtSamePlace(listed.backupDest, backupDest))
        note(backupDest);
    return chosen;
}

bool TaskInfo::backupPresent() const
{
    const QString folder = taskFolder();
    // Each mode has its own proof of a backup: a real folder for a plain copy, and a backup.7z or
    // backup.enc file for the archives. Any other mode has none.
    switch (function) {
    case 1: return TaskPaths::isRealDirectory(folder);
    case 2: return QFileInfo(folder + "/backup.7z").isFile();
    case 3: return QFileInfo(folder + "/backup.enc").isFile();
    default: return false;
    }
}
