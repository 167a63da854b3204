/*
 * Writes a whole file by creating a uniquely named temporary beside the target, setting its mode,
 * writing and fsyncing it, then renaming it over the target and syncing the folder; the first
 * failing step's errno is returned and the temporary unlinked.
 */
#include "AtomicFile.h"

#include "DiskSync.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int AtomicFile::write(const QString& path, const QByteArray& data, mode_t mode)
{
    QByteArray temporary = QFile::encodeName(path + ".tmp-XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    // A short write resumes where it stopped; EINTR retries the same chunk.
    for (qsizetype written = 0; err == 0 && written < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n >= 0)
            written += n;
        else if (errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // Close runs even after an earlier failure so the descriptor is released, but its error counts
    // only if nothing failed first.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.constData());
        return err;
    }
    DiskSync::syncDirectory(QFileInfo(path).absolutePath());
    return 0;
}
