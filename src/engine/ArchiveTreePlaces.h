#pragma once

#include <QStringList>
#include <utility>

// Where an archive of an earlier build holds the trees its record keeps under any mount name
// (TaskInfo::kAnyMountName). That build recorded no paths: each such tree is an entry's path below
// its drive's root, under whichever mount the drive had at the last backup. One drive was at one
// mount then, and two drives never at the same one: a drive's trees are placed only where that
// leaves a single mount the archive holds all of them under. Elsewhere each place that may be a
// tree's is kept as a tree of no known drive, so a restore names it and writes nothing there.
class ArchiveTreePlaces {
public:
    ArchiveTreePlaces() = delete;

    // `names`: the archive's items, as absolute clean paths. `paths` and `identities`: the trees
    // as the record keeps them. The trees as the archive holds them, marks taken off.
    static std::pair<QStringList, QStringList> resolve(const QStringList& names, const QStringList& paths,
                                                       const QStringList& identities);
    // The archive of items `names` holds something at `place` or below it.
    static bool holds(const QStringList& names, const QString& place);
};
