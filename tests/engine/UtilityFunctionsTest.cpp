/*
 * Tests UtilityFunctions helpers for sizes, volume paths and identity files, ExternalVolumes'
 * mount parsing and lookup, the message presenter hook, and VolumeIdentity reading. Size tests
 * build real files, with hard links, symbolic links and a sparse file, to pin down that sizes
 * count allocated blocks once per file and follow links given as items. Volume tests install mount
 * bases and mounted roots with ExternalVolumes::setOverride and reset them with nullopt at the
 * end. Permission failures are checked through OrdinaryUser::runInChild when the suite runs as
 * root, and FailPoint injects a failure between writing an identity file and hiding it.
 */
#include "ExternalVolumes.h"
#include "FailPoint.h"
#include "LogCapture.h"
#include "MessagePresenter.h"
#include "OrdinaryUser.h"
#include "UtilityFunctions.h"
#include "VolumeIdentity.h"
#include "messageViewDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Fills the file with size bytes of 'x'; a failed open ends only this helper.
void writeFile(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}
} // namespace

TEST(Sizes, TotalSizeOfTaggedEntriesAndLargeFiles)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/small", 5);
    // 17 MiB plus one byte: a 32-bit float could not tell the byte apart.
    writeFile(dir.path() + "/big", 17LL << 20);
    writeFile(dir.path() + "/one", 1);

    // The ';' suffix is dropped before measuring, so a tagged path still counts its file.
    EXPECT_EQ(UtilityFunctions::getTotalSize({ dir.path() + "/small;0A1B-UUID" }), 5);
    // (17 << 20) + 1 is 17,825,793 bytes; the tag on the first item must not change the sum.
    EXPECT_EQ(UtilityFunctions::getTotalSize({ dir.path() + "/big;X", dir.path() + "/one" }), (17LL << 20) + 1);
    EXPECT_EQ(UtilityFunctions::getTotalSize({}), 0);
}

TEST(Sizes, FolderIsAllocatedSizeWithoutFollowingLinks)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("tree/sub/.hidden");
    writeFile(dir.path() + "/tree/a", 10000);
    writeFile(dir.path() + "/tree/sub/.hidden/b", 1);
    QTemporaryDir outside;
    writeFile(outside.path() + "/huge", 4 << 20);
    ASSERT_TRUE(QFile::link(outside.path() + "/huge", dir.path() + "/tree/sub/link"));
    ASSERT_TRUE(QFile::link(outside.path(), dir.path() + "/tree/sub/dirlink"));

    // Folders count allocated blocks of everything below, hidden entries included, without
    // following links, so the 4 MiB file behind either link must not be reached.
    const qint64 size = UtilityFunctions::getItemSize(dir.path() + "/tree");
    EXPECT_GE(size, 10001);
    EXPECT_LT(size, 4 << 20);
    EXPECT_EQ(size % 512, 0); // whole blocks
    // A single file yields its byte length, 10000, not its allocated blocks.
    EXPECT_EQ(UtilityFunctions::getItemSize(dir.path() + "/tree/a"), 10000);
}

TEST(Sizes, CountsWhatACopyWrites)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("tree/sub");
    const QString a = dir.path() + "/tree/a";
    writeFile(a, 10000);
    for (const QString& name : { dir.path() + "/tree/sub/b", dir.path() + "/c" })
        ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(name).constData()), 0);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
    // Three hard links to one file, two inside the tree and one outside, must count its blocks
    // once.
    const qint64 tree = UtilityFunctions::getItemSize(dir.path() + "/tree");
    EXPECT_EQ(tree, st.st_blocks * 512); // three names, one file
    // The outside name of the same file adds nothing to the tree's total.
    EXPECT_EQ(UtilityFunctions::getTotalSize({ dir.path() + "/tree", dir.path() + "/c;X" }), tree);
    // Two names of one file given as items count it once, at its byte length.
    EXPECT_EQ(UtilityFunctions::getTotalSize({ dir.path() + "/c", a }), 10000);

    // A sparse file counts the space its data takes; a link counts what it points to.
    const QString sparse = dir.path() + "/sparse";
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 's'));
        // Resizing to 1 GiB after 4096 written bytes leaves a hole, so allocated blocks stay far
        // below the length; the expected value is capped at the length.
        ASSERT_TRUE(f.resize(1LL << 30));
    }
    ASSERT_EQ(::stat(QFile::encodeName(sparse).constData(), &st), 0);
    const qint64 allocated = std::min(qint64(st.st_blocks) * 512, qint64(1) << 30);
    ASSERT_TRUE(QFile::link(sparse, dir.path() + "/to-sparse"));
    ASSERT_TRUE(QFile::link(dir.path() + "/tree", dir.path() + "/to-tree"));
    // Links given as items are followed: the sparse file counts its allocation and the folder link
    // counts the tree.
    EXPECT_EQ(UtilityFunctions::getTotalSize({ dir.path() + "/to-sparse", dir.path() + "/to-tree" }), allocated + tree);
}

TEST(Sizes, MissingItemAndFreeSpace)
{
    QTemporaryDir dir;
    EXPECT_EQ(UtilityFunctions::getItemSize(dir.path() + "/nothing"), 0);
    // The tag is dropped before asking; /proc reports no volume sizes and a missing path gives 0.
    EXPECT_GT(UtilityFunctions::getFreeSpace(dir.path() + ";UUID"), 0);
    EXPECT_EQ(UtilityFunctions::getFreeSpace("/proc"), 0); // no volume sizes
    EXPECT_EQ(UtilityFunctions::getFreeSpace(dir.path() + "/nothing/here"), 0);
}

TEST(VolumePaths, ReplaceVolumePrefix)
{
    ExternalVolumes::setOverride(QStringList { "/media/ann", "/run/media/ann", "/media" }, QStringList {});
    // The old root is the longest matching base plus one component: "/media/ann" and "Old" leave
    // tail "a/b", which goes after the new root with doubled and trailing slashes dropped.
    EXPECT_EQ(UtilityFunctions::replaceVolumePrefix("/media/ann/Old//a/b/", "/media/ann/New"), "/media/ann/New/a/b");
    EXPECT_EQ(UtilityFunctions::replaceVolumePrefix("/run/media/ann/Old/a", "/media/ann/New"), "/media/ann/New/a");
    // "/media/ann" does not match "/media/Old", so the base is "/media" and the trailing slash of
    // the new root is dropped.
    EXPECT_EQ(UtilityFunctions::replaceVolumePrefix("/media/Old/a/", "/media/ann/New/"), "/media/ann/New/a");
    EXPECT_EQ(UtilityFunctions::replaceVolumePrefix("/media/ann/Old", "/media/ann/New"), "/media/ann/New");
    // Outside the mount bases the old root is as deep as the new one.
    EXPECT_EQ(UtilityFunctions::replaceVolumePrefix("/Volumes/Old//a/b/", "/Volumes/New"), "/Volumes/New/a/b");
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

TEST(VolumePaths, ExternalPathsAndRoots)
{
    ExternalVolumes::setOverride(QStringList { "/media/ann", "/media" }, QStringList {});
    EXPECT_TRUE(UtilityFunctions::isExternalVolumePath("/media/ann/Backup/Docs"));
    EXPECT_TRUE(UtilityFunctions::isExternalVolumePath("/media/ann/Backup"));
    EXPECT_TRUE(UtilityFunctions::isExternalVolumePath("/media/Stick/x"));
    // A base itself is not an external path; a volume needs at least one more component below it.
    EXPECT_FALSE(UtilityFunctions::isExternalVolumePath("/media/ann"));
    EXPECT_FALSE(UtilityFunctions::isExternalVolumePath("/media"));
    EXPECT_FALSE(UtilityFunctions::isExternalVolumePath("/home/ann/Docs"));
    // "/mediax" shares only characters with "/media", not a whole component.
    EXPECT_FALSE(UtilityFunctions::isExternalVolumePath("/mediax/ann/B"));
    // The root keeps the space in its name and drops the ';' suffix.
    EXPECT_EQ(UtilityFunctions::getVolumeRoot("/media/ann/Backup 1/Docs;UUID").value_or("-"), "/media/ann/Backup 1");
    EXPECT_FALSE(UtilityFunctions::getVolumeRoot("/home/ann/Docs").has_value());
    // Paths outside every base come back without a tag.
    EXPECT_EQ(UtilityFunctions::tagPathWithDevice("/home/ann/Docs"), "/home/ann/Docs");
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

TEST(VolumePaths, IdentityFileIsCreatedOnceAndReadVerbatim)
{
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/media/ann";
    QDir().mkpath(base + "/Backup/Docs");
    QDir().mkpath(base + "/Old");
    ExternalVolumes::setOverride(QStringList { base }, QStringList { base + "/Backup" });

    // Tagging a path on a mounted root with no identity file creates one; the tag is uppercase hex
    // in 8-4-4-4-12 groups.
    const QString tagged = UtilityFunctions::tagPathWithDevice(base + "/Backup/Docs");
    const QStringList parts = tagged.split(';');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], base + "/Backup/Docs");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(parts[1]).hasMatch())
        << parts[1].toStdString();
    QFile id(base + "/Backup/Zorvi.txt");
    ASSERT_TRUE(id.open(QIODevice::ReadOnly));
    EXPECT_EQ(id.readAll(), parts[1].toUtf8()); // no line end
    // A deeper path on the same drive finds the same identity through its root.
    EXPECT_EQ(UtilityFunctions::getVolumeUUID(base + "/Backup/Docs/deeper").value_or("-"), parts[1]);

    QFile old(base + "/Old/Zorvi.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("ABC\n");
    old.close();
    // An existing identity file is read verbatim, line end included, and not replaced.
    EXPECT_EQ(UtilityFunctions::getVolumeUUID(base + "/Old/x").value_or("-"), "ABC\n");

    EXPECT_FALSE(UtilityFunctions::getVolumeUUID("/home/ann").has_value());
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

TEST(VolumePaths, UnwritableVolumeHasIdentityHash)
{
    // A "volume root" that is a plain file: no identity file can be made there, even by root.
    QTemporaryDir tmp;
    const QString base = tmp.path() + "/media";
    QDir().mkpath(base);
    QFile blocker(base + "/NotAFolder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExternalVolumes::setOverride(QStringList { base }, QStringList {});
    // The test expects "#" when no identity file can be made at the root.
    EXPECT_EQ(UtilityFunctions::getVolumeUUID(base + "/NotAFolder/x").value_or("-"), "#");
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

TEST(ExternalVolumesTest, MountInfoLists)
{
    // Mount info in the kernel's mountinfo layout; the mount point is the fifth field, with spaces
    // written as \040.
    const QByteArray info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:17 / /media/ann/My\\040Disk rw,nosuid shared:2 - vfat /dev/sdb1 rw\n"
        "31 22 8:33 / /run/media/ann/Stick rw shared:3 - exfat /dev/sdc1 rw\n"
        "32 22 8:49 / /media/Shared rw shared:4 - ext4 /dev/sdd1 rw\n"
        "33 22 8:49 / /media/ann/My\\040Disk/inner rw shared:5 - ext4 /dev/sde1 rw\n"
        "34 22 0:5 / /media/ann rw shared:6 - tmpfs tmpfs rw\n"
        "35 22 8:17 / /media/ann/My\\040Disk rw,nosuid shared:2 - vfat /dev/sdb1 rw\n"
        "36 22 8:65 / /mnt/data rw shared:7 - ext4 /dev/sdf1 rw\n";
    // Only mount points one level below a default base remain, in file order, with \040 turned
    // into a space; the root, /mnt/data, the base itself, the nested mount and the repeated line
    // are left out.
    EXPECT_EQ(ExternalVolumes::parseMountInfo(info, ExternalVolumes::defaultBases("ann")),
              (QStringList { "/media/ann/My Disk", "/run/media/ann/Stick", "/media/Shared" }));
}

TEST(ExternalVolumesTest, MountRootByWholeComponents)
{
    ExternalVolumes::setOverride(QStringList { "/media/ann" }, QStringList { "/media/ann/Backup" });
    EXPECT_EQ(ExternalVolumes::mountRoot("/media/ann/Backup/x").value_or("-"), "/media/ann/Backup");
    EXPECT_EQ(ExternalVolumes::mountRoot("/media/ann/Backup").value_or("-"), "/media/ann/Backup");
    // "Backup1" does not start with the whole component "Backup", so it has no root.
    EXPECT_FALSE(ExternalVolumes::mountRoot("/media/ann/Backup1/x").has_value());
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
    // Without an override the real bases are used, which the test expects never to be empty.
    EXPECT_FALSE(ExternalVolumes::mountBases().isEmpty());
}

namespace {
// Records each call so the test can check what showMessageView forwarded.
class FakePresenter : public MessagePresenter {
public:
    void present(QObject* presenter, const MessageRequest& request, messageViewDelegate* delegate) override
    {
        ++count;
        lastPresenter = presenter;
        last = request;
        lastDelegate = delegate;
    }
    int count = 0;
    QObject* lastPresenter = nullptr;
    MessageRequest last;
    messageViewDelegate* lastDelegate = nullptr;
};

// Being both a QObject and a messageViewDelegate lets showMessageView pass the page itself as the
// delegate.
class AnsweringPage : public QObject, public messageViewDelegate {
public:
    void btnClicked(int) override {}
};
} // namespace

TEST(MessageView, ForwardsToThePresenterWithTheDelegateWhenThereIsOne)
{
    // With no presenter installed the call must do nothing.
    UtilityFunctions::setMessagePresenter(nullptr);
    QObject plain;
    UtilityFunctions::showMessageView(&plain, "T", "img", "M", true); // nothing installed: nothing happens

    FakePresenter fake;
    UtilityFunctions::setMessagePresenter(&fake);
    UtilityFunctions::showMessageView(&plain, "Title", "ic_fail", "Message", true);
    ASSERT_EQ(fake.count, 1);
    EXPECT_EQ(fake.lastPresenter, &plain);
    EXPECT_EQ(fake.last.title, "Title");
    EXPECT_EQ(fake.last.imageName, "ic_fail");
    EXPECT_EQ(fake.last.message, "Message");
    EXPECT_TRUE(fake.last.showSecondBtn);
    // A plain QObject is no delegate, so null is passed.
    EXPECT_EQ(fake.lastDelegate, nullptr);

    AnsweringPage page;
    UtilityFunctions::showMessageView(&page, "A", "B", "C", false);
    EXPECT_EQ(fake.lastDelegate, static_cast<messageViewDelegate*>(&page));
    EXPECT_FALSE(fake.last.showSecondBtn);
    UtilityFunctions::setMessagePresenter(nullptr);
}

// The identity file as the drives' checks read it: never blocked by a special file, read
// through a link, refused to a person who may not read it.
TEST(VolumePaths, IdentityFilesAreReadWithoutBlocking)
{
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString media = tmp.path() + "/media";
    ExternalVolumes::setOverride(QStringList { media }, QStringList {});
    // An empty VolumeIdentity stands in when read returns no value.
    const auto identityOf = [&](const QString& card) {
        return VolumeIdentity::read(media + "/" + card + "/DCIM").value_or(VolumeIdentity {});
    };
    for (const char* card : { "Fifo", "Linked", "Locked" })
        QDir().mkpath(media + "/" + card + "/DCIM");
    // Opening a FIFO for reading would wait for a writer, so the reader must reject it as not a
    // plain file without blocking.
    ASSERT_EQ(::mkfifo(QFile::encodeName(media + "/Fifo/Zorvi.txt").constData(), 0644), 0);
    writeFile(tmp.path() + "/elsewhere", 3);
    QFile::link(tmp.path() + "/elsewhere", media + "/Linked/Zorvi.txt");
    writeFile(media + "/Locked/Zorvi.txt", 3);
    ::chmod(QFile::encodeName(media + "/Locked/Zorvi.txt").constData(), 0);

    EXPECT_EQ(identityOf("Fifo").state, VolumeIdentity::State::Unusable);
    EXPECT_EQ(identityOf("Fifo").reason, "it is not a plain file");
    // A symbolic link to a plain file is followed, and its three bytes become the identity.
    EXPECT_EQ(identityOf("Linked").state, VolumeIdentity::State::Carried);
    EXPECT_EQ(identityOf("Linked").identity, "xxx");
    // A card without an identity file is Missing, while a path outside every base gives no value
    // at all.
    EXPECT_EQ(identityOf("Absent").state, VolumeIdentity::State::Missing);
    EXPECT_FALSE(VolumeIdentity::read(tmp.path() + "/home").has_value());
    // Mode 0 stops an ordinary user, and the reason is the system's text for that error.
    EXPECT_EQ(OrdinaryUser::runInChild([&] {
                  const VolumeIdentity locked = identityOf("Locked");
                  return locked.state == VolumeIdentity::State::Unusable && locked.reason == "Permission denied" ? 0 : 1;
              }),
              0);
    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}

// A new identity is given when its file is in place, hidden or not; when a person may not write
// the drive, the reason says so. Nothing of ours is left beside it. (A full drive: the editor's
// table.)
TEST(VolumePaths, ANewIdentityIsGivenOnceInPlaceOrSaysWhyNot)
{
    QTemporaryDir tmp;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString media = tmp.path() + "/media";
    ExternalVolumes::setOverride(QStringList { media }, QStringList {});
    // Lists any temporary file named after the identity file with a further suffix, hidden or
    // system ones included.
    const auto leftBeside = [](const QString& root) {
        return QDir(root).entryList({ "Zorvi.txt.*" }, QDir::Files | QDir::Hidden | QDir::System);
    };

    // In place, but the hiding failed (here: the file is gone before it is hidden).
    QDir().mkpath(media + "/Card");
    {
        LogCapture log;
        // The failpoint removes the file after it is written and before it is hidden, so hiding
        // fails while the identity stands.
        FailPoint::setHandler([&](std::string_view point) {
            if (point == "identity-written")
                QFile::remove(media + "/Card/Zorvi.txt");
        });
        const UtilityFunctions::NewIdentity given = UtilityFunctions::writeNewIdentity(media + "/Card/Zorvi.txt");
        FailPoint::setHandler(nullptr);
        ASSERT_TRUE(given.identity.has_value());
        // 36 characters is the 8-4-4-4-12 form with its hyphens.
        EXPECT_EQ(given.identity->size(), 36);
        EXPECT_TRUE(log.text().contains("The identity file \"" + media + "/Card/Zorvi.txt\" could not be hidden: "))
            << log.text().toStdString();
        EXPECT_TRUE(leftBeside(media + "/Card").isEmpty());
    }

    // A drive the person may not write.
    QDir().mkpath(media + "/Locked");
    // Only a run as root can drop to a user who may not write the root-owned folder.
    if (OrdinaryUser::testsRunAsRoot()) {
        EXPECT_EQ(OrdinaryUser::runInChild([&] {
                      const UtilityFunctions::NewIdentity given = UtilityFunctions::writeNewIdentity(media + "/Locked/Zorvi.txt");
                      // The write must fail with EACCES and its text, count as no full drive, and
                      // leave no file behind.
                      return !given.identity && given.error == EACCES && given.reason == "Permission denied"
                              && !given.driveFull() && !QFileInfo::exists(media + "/Locked/Zorvi.txt")
                          ? 0
                          : 1;
                  }),
                  0);
    }

    ExternalVolumes::setOverride(std::nullopt, std::nullopt);
}
