/*
 * Finds removable-volume roots from a set of mount bases and from the kernel's mount table, with a
 * process-wide override that can replace either list. mountBases and mountedRoots each check their
 * override under the mutex and otherwise compute the list again on every call, so nothing read
 * from the system is cached. volumeRoot, belowRoot and isExternalPath go only by the shape of a
 * path against the bases, while mountRoot looks at the roots mounted now. Every path is cleaned
 * before it is compared, and an empty path never yields a root.
 */
#include "ExternalVolumes.h"

#include <QDir>
#include <QFile>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

// Guards both overrides and is held only while they are read or set, never while mountinfo is
// read; a nullopt override means the system's list is used.
std::mutex g_mutex;
std::optional<QStringList> g_bases;
std::optional<QStringList> g_roots;

QString clean(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString currentUserName()
{
    // The effective user's account name; the USER variable is used only when the lookup gives no
    // name.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// mountinfo escapes blanks, tabs, line ends and backslashes as \ooo.
QString decodeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    // A backslash followed by three bytes that parse as octal becomes that single byte, so \040
    // becomes a blank; any other byte is copied unchanged, and the result is decoded with the
    // local file-name encoding.
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

} // namespace

QStringList ExternalVolumes::defaultBases(const QString& userName)
{
    QStringList bases;
    // With user ann this gives /media/ann, /run/media/ann and then /media; an empty name leaves
    // only /media.
    if (!userName.isEmpty()) {
        bases << "/media/" + userName << "/run/media/" + userName;
    }
    bases << "/media";
    return bases;
}

QStringList ExternalVolumes::mountBases()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_bases)
            return *g_bases;
    }
    return defaultBases(currentUserName());
}

QStringList ExternalVolumes::mountedRoots()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_roots)
            return *g_roots;
    }
    const QStringList bases = mountBases();
    QFile file("/proc/self/mountinfo");
    // When the mount table cannot be opened, no volume counts as mounted.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll(), bases);
}

void ExternalVolumes::setOverride(std::optional<QStringList> bases, std::optional<QStringList> roots)
{
    std::lock_guard lock(g_mutex);
    g_bases = std::move(bases);
    g_roots = std::move(roots);
}

QStringList ExternalVolumes::parseMountInfo(const QByteArray& mountInfo, const QStringList& bases)
{
    QStringList cleanBases;
    for (const QString& b : bases)
        cleanBases << clean(b);
    QStringList roots;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options ...
        const QList<QByteArray> fields = line.split(' ');
        // Blank or short lines, including the empty piece after the last line end, are skipped.
        if (fields.size() < 5)
            continue;
        const QString point = clean(decodeMountField(fields[4]));
        // A base that is itself a mount point, such as /media/ann, is not a volume root, and a
        // point mounted twice is listed once.
        if (point.isEmpty() || cleanBases.contains(point) || roots.contains(point))
            continue;
        const int slash = point.lastIndexOf('/');
        // Only a point whose parent is exactly a base counts: /media/ann/Backup does,
        // /media/ann/Backup/sub does not. A top-level point like /x has the parent /, which counts
        // only when / is a base.
        const QString parent = slash <= 0 ? QStringLiteral("/") : point.left(slash);
        if (cleanBases.contains(parent))
            roots << point;
    }
    return roots;
}

bool ExternalVolumes::isInsideOrEqual(const QString& path, const QString& ancestor)
{
    const QString p = clean(path);
    const QString a = clean(ancestor);
    if (p.isEmpty() || a.isEmpty())
        return false;
    // Every non-empty path lies inside /.
    if (p == a || a == "/")
        return true;
    // The appended slash makes /media/ann/Backup1 fail against /media/ann/Backup.
    return p.startsWith(a + '/');
}

std::optional<QString> ExternalVolumes::belowRoot(const QString& path)
{
    const std::optional<QString> root = volumeRoot(path);
    // The remainder keeps its leading slash, so /media/ann/X/docs under the root /media/ann/X
    // gives /docs.
    return root ? std::optional<QString>(clean(path).mid(root->size())) : std::nullopt;
}

std::optional<QString> ExternalVolumes::volumeRoot(const QString& path)
{
    const QString p = clean(path);
    if (p.isEmpty() || !p.startsWith('/'))
        return std::nullopt;
    // The most specific base wins: /media/ann/X is the volume X, not the volume "ann".
    QString best;
    for (const QString& base : mountBases()) {
        const QString b = clean(base);
        // The base must be a proper prefix of the path by whole components; a path equal to a base
        // is skipped here.
        if (b.isEmpty() || !p.startsWith(b == "/" ? b : b + '/') || p == b)
            continue;
        if (b.size() > best.size())
            best = b;
    }
    if (best.isEmpty())
        return std::nullopt;
    // The root is the base plus the next component: for /media/ann/X/docs with the best base
    // /media/ann, start is 11 and the root is /media/ann/X.
    const int start = best == "/" ? 1 : best.size() + 1;
    const int end = p.indexOf('/', start);
    const QString root = end < 0 ? p : p.left(end);
    // A path that is itself a (more general) base, like /media/ann under /media, is no volume.
    for (const QString& base : mountBases()) {
        if (clean(base) == root)
            return std::nullopt;
    }
    return root;
}

std::optional<QString> ExternalVolumes::mountRoot(const QString& path)
{
    for (const QString& root : mountedRoots()) {
        // The first mounted root, in mount order, that holds the path wins, and it is returned
        // cleaned.
        if (isInsideOrEqual(path, root))
            return clean(root);
    }
    return std::nullopt;
}
