#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// A whole-file write that a reader sees either not yet or whole: a new file beside the target
// (never an existing name, so never a link), flushed, renamed over the target, and the folder's
// names flushed too.
class AtomicFile {
public:
    AtomicFile() = delete;

    // Writes `data` as `path` with permission bits `mode`: 0, or the errno of the step that failed
    // (nothing is left beside the target then).
    static int write(const QString& path, const QByteArray& data, mode_t mode);
};
