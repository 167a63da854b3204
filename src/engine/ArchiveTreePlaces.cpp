#include "ArchiveTreePlaces.h"

#include "ExternalVolumes.h"
#include "TaskInfo.h"
#include "TaskPaths.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

// A tree kept under any mount name: its path below its drive's root, and that drive.
struct Marked {
    qsizetype index = 0;
    QString stored;
    QString below;
    QString identity;
};

// The drives' ways of being at the archive's mounts, as far as they can be told.
class Placing {
public:
    Placing(const QStringList& names, const QStringList& roots)
        : names_(names)
        , roots_(roots)
    {
    }

    bool holds(const QString& place) const { return ArchiveTreePlaces::holds(names_, place); }
    // The mounts that hold every one of `trees`.
    QStringList mountsHoldingAll(const QList<Marked>& trees) const
    {
        QStringList found;
        for (const QString& root : roots_) {
            if (std::all_of(trees.begin(), trees.end(), [&](const Marked& tree) { return holds(root + tree.below); }))
                found << root;
        }
        return found;
    }
    QStringList mountsHolding(const Marked& tree) const { return mountsHoldingAll({ tree }); }

private:
    const QStringList& names_;
    const QStringList& roots_;
};

// Every way of giving each drive one of its mounts, no two drives the same: the mounts each
// drive is at in any of them.
QList<QStringList> mountsInSomeWay(const QList<QStringList>& choices)
{
    constexpr int kMostWays = 4096;
    QList<QStringList> seen(choices.size());
    QStringList taken;
    int ways = 0;
    std::function<void(qsizetype)> place = [&](qsizetype drive) {
        if (ways >= kMostWays)
            return;
        if (drive == choices.size()) {
            ++ways;
            for (qsizetype d = 0; d < choices.size(); ++d) {
                if (!seen[d].contains(taken.at(d)))
                    seen[d] << taken.at(d);
            }
            return;
        }
        for (const QString& mount : choices.at(drive)) {
            if (taken.contains(mount))
                continue;
            taken << mount;
            place(drive + 1);
            taken.removeLast();
        }
    };
    place(0);
    // Too many ways to walk is no answer: every drive stays untold.
    if (ways >= kMostWays)
        return QList<QStringList>(choices.size());
    return seen;
}

} // namespace

bool ArchiveTreePlaces::holds(const QStringList& names, const QString& place)
{
    return std::any_of(names.begin(), names.end(), [&place](const QString& name) { return TaskPaths::isInsideOrEqual(name, place); });
}

std::pair<QStringList, QStringList> ArchiveTreePlaces::resolve(const QStringList& names, const QStringList& paths,
                                                               const QStringList& identities)
{
    const qsizetype count = std::min(paths.size(), identities.size());
    QList<Marked> marked;
    for (qsizetype k = 0; k < count; ++k) {
        const QString stored = QDir::cleanPath(paths.at(k));
        const std::optional<QString> below = ExternalVolumes::belowRoot(stored);
        if (TaskInfo::isUnderAnyMountName(identities.at(k)) && below)
            marked.append({ k, stored, *below, TaskInfo::treeIdentity(identities.at(k)) });
    }
    QStringList roots;
    if (!marked.isEmpty()) {
        for (const QString& name : names) {
            const std::optional<QString> under = ExternalVolumes::volumeRoot(name);
            if (under && !roots.contains(*under))
                roots << *under;
        }
    }
    const Placing placing(names, roots);

    // The drives told apart by their identities, and the mounts that hold all of each one's trees.
    QStringList drives;
    QList<QList<Marked>> treesOf;
    for (const Marked& tree : std::as_const(marked)) {
        if (tree.identity == TaskInfo::kUnknownIdentity)
            continue;
        qsizetype d = drives.indexOf(tree.identity);
        if (d < 0) {
            d = drives.size();
            drives << tree.identity;
            treesOf.append(QList<Marked> {});
        }
        treesOf[d] << tree;
    }
    QList<QStringList> choices;
    for (const QList<Marked>& trees : std::as_const(treesOf))
        choices << placing.mountsHoldingAll(trees);
    // A drive the archive holds nowhere takes no mount from another.
    QList<qsizetype> placed;
    QList<QStringList> placedChoices;
    for (qsizetype d = 0; d < drives.size(); ++d) {
        if (!choices.at(d).isEmpty()) {
            placed << d;
            placedChoices << choices.at(d);
        }
    }
    const QList<QStringList> ways = mountsInSomeWay(placedChoices);
    QHash<QString, QString> mountOf;   // identity -> the one mount left for it
    for (qsizetype p = 0; p < placed.size(); ++p) {
        if (ways.at(p).size() == 1)
            mountOf.insert(drives.at(placed.at(p)), ways.at(p).first());
    }

    QStringList outPaths;
    QStringList outIdentities;
    for (qsizetype k = 0; k < count; ++k) {
        const auto it = std::find_if(marked.begin(), marked.end(), [k](const Marked& tree) { return tree.index == k; });
        if (it == marked.end()) {
            outPaths << QDir::cleanPath(paths.at(k));
            outIdentities << TaskInfo::treeIdentity(identities.at(k));
            continue;
        }
        if (const auto mount = mountOf.constFind(it->identity); mount != mountOf.constEnd()) {
            outPaths << *mount + it->below;
            outIdentities << it->identity;
            continue;
        }
        const QStringList places = placing.mountsHolding(*it);
        if (places.isEmpty()) {
            // Not in the archive: a restore says so.
            outPaths << it->stored;
            outIdentities << it->identity;
            continue;
        }
        for (const QString& mount : places) {
            outPaths << mount + it->below;
            outIdentities << TaskInfo::kUnknownIdentity;
        }
    }
    return { outPaths, outIdentities };
}
