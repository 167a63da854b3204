// Where an earlier build's archive holds the trees its record keeps under any mount name: a
// drive's trees go to the one mount left for it once no two drives share one; elsewhere each place
// that may be a tree's is named as of no known drive.
#include "ArchiveTreePlaces.h"
#include "ExternalVolumes.h"
#include "TaskInfo.h"

#include <gtest/gtest.h>

namespace {

// Root that every relative name and path in the rows is joined under, so "CARD/DCIM" becomes
// "/media/ann/CARD/DCIM".
const QString kMedia = QStringLiteral("/media/ann");
// Put before a recorded identity, as kAny + "A". Where resolve can place the tree, the expected
// identity is the bare "A"; a row given plain "A" is left as recorded.
const QString kAny = TaskInfo::kAnyMountName;
// Expected identity for each place resolve names when it cannot tell whose tree it is; kAny +
// kUnknown in a row's input is a tree of no known drive.
const QString kUnknown = TaskInfo::kUnknownIdentity;

// One case. Names are the files the archive holds, and paths and identities are the recorded
// trees, paired by index. The want lists are resolve's expected result, also paired by index.
struct Row {
    const char* what;
    QStringList names;        // below kMedia
    QStringList paths;        // below kMedia, or absolute for a folder of the computer
    QStringList identities;
    QStringList wantPaths;
    QStringList wantIdentities;
};

// Joins each relative entry under kMedia and keeps an entry that starts with '/', so
// "/home/ann/docs" stays as it is; an empty list gives an empty list.
QStringList underMedia(const QStringList& paths)
{
    QStringList out;
    for (const QString& path : paths)
        out << (path.startsWith('/') ? path : kMedia + "/" + path);
    return out;
}

TEST(ArchiveTreePlaces, ADrivesTreesGoWhereOnlyOneMountIsLeftForIt)
{
    // Makes /media/ann the only place mounts are looked for, with an empty list of mounted roots.
    ExternalVolumes::setOverride(QStringList { kMedia }, QStringList {});
    // In the fourth row, CARD1/DCIM can only be A's and CARD/DCIM/Sub only C's, so each keeps one
    // mount. In the fifth, either card fits either mount, so all four places get kUnknown.
    const QList<Row> rows {
        { "one card, saved under another name",
          { "CARD/DCIM/a.jpg" }, { "CARD1/DCIM" }, { kAny + "A" }, { "CARD/DCIM" }, { "A" } },
        { "this build's exact trees are left as they are",
          { "CARD/DCIM/a.jpg" }, { "CARD1/DCIM" }, { "A" }, { "CARD1/DCIM" }, { "A" } },
        { "two trees of one card stay on one mount",
          { "CARD/DCIM/a.jpg", "CARD/Misc/m.txt" }, { "X/DCIM", "X/Misc" }, { kAny + "A", kAny + "A" },
          { "CARD/DCIM", "CARD/Misc" }, { "A", "A" } },
        { "a card's folder below the other card's folder: only one way round",
          { "CARD/DCIM/a.jpg", "CARD1/DCIM/Sub/c.jpg" }, { "CARD1/DCIM", "CARD/DCIM/Sub" }, { kAny + "A", kAny + "C" },
          { "CARD/DCIM", "CARD1/DCIM/Sub" }, { "A", "C" } },
        { "a card's folder and the whole other card: either way round",
          { "CARD/DCIM/a.jpg", "CARD1/DCIM/c.jpg", "CARD1/Zorvi.txt" }, { "CARD1/DCIM", "CARD" }, { kAny + "A", kAny + "C" },
          { "CARD/DCIM", "CARD1/DCIM", "CARD", "CARD1" }, { kUnknown, kUnknown, kUnknown, kUnknown } },
        { "a whole card and a stick's folder",
          { "CARD/DCIM/a.jpg", "STICK/Docs/d.txt" }, { "CARD", "STICK/Docs" }, { kAny + "A", kAny + "S" },
          { "CARD", "STICK/Docs" }, { "A", "S" } },
        { "a card whose trees no single mount holds (a clone beside it)",
          { "CARD/DCIM/a.jpg", "CARD1/Pics/p.jpg" }, { "CARD/DCIM", "CARD1/Pics" }, { kAny + "A", kAny + "A" },
          { "CARD/DCIM", "CARD1/Pics" }, { kUnknown, kUnknown } },
        { "a tree of no known drive is named wherever it may be",
          { "CARD/DCIM/a.jpg", "CARD1/DCIM/c.jpg" }, { "CARD/DCIM" }, { kAny + kUnknown },
          { "CARD/DCIM", "CARD1/DCIM" }, { kUnknown, kUnknown } },
        { "a tree the archive does not hold stays where it was recorded",
          { "CARD/DCIM/a.jpg" }, { "CARD/Videos" }, { kAny + "A" }, { "CARD/Videos" }, { "A" } },
        { "names that only share a beginning are other places",
          { "CARD10/DCIM/x.jpg", "CARD/DCIM/a.jpg" }, { "CARD1/DCIM" }, { kAny + "A" },
          { "CARD10/DCIM", "CARD/DCIM" }, { kUnknown, kUnknown } },
        { "a folder of the computer goes by its path",
          { "CARD/DCIM/a.jpg", "/home/ann/docs/n.txt" }, { "/home/ann/docs", "CARD1/DCIM" }, { "", kAny + "A" },
          { "/home/ann/docs", "CARD/DCIM" }, { "", "A" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Names and paths both go through underMedia, so the rows compare as absolute paths.
        const auto [paths, identities] = ArchiveTreePlaces::resolve(underMedia(row.names), underMedia(row.paths), row.identities);
        EXPECT_EQ(paths, underMedia(row.wantPaths));
        EXPECT_EQ(identities, row.wantIdentities);
    }
    // Still reached after a failed EXPECT, which does not stop the test, so later tests see no
    // override.
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

} // namespace
