// The drive and directory lists on real folder trees in a temporary folder.
#include "mouse.h"
#include "scratch_tree.h"
#include "dir_list.h"
#include "drive_list.h"
#include "twips.h"

#include <QDir>
#include <QFile>
#include <QAccessible>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

using namespace taltrove::shell;
using taltrove::testing::ScratchTree;

namespace {

QStringList column(const DirList &list, int role, int from = 0)
{
    QStringList values;
    for (int row = from; row < list.model()->rowCount(); ++row)
        values << list.model()->index(row, 0).data(role).toString();
    return values;
}

QStringList subfolders(const DirList &list)
{
    return column(list, Qt::DisplayRole, list.dirModel()->openRow() + 1);
}

int rowOf(const DirList &list, const QString &name)
{
    return column(list, Qt::DisplayRole).lastIndexOf(name);
}

#ifdef Q_OS_WIN
// Wine names its version in ntdll; Windows does not.
bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}
#endif

QPoint centreOf(DirList &list, int row)
{
    // Rows get their places once the event loop has laid them out.
    QCoreApplication::processEvents();
    const QModelIndex index = list.model()->index(row, 0);
    list.scrollTo(index);
    return list.visualRect(index).center();
}

void clickRow(DirList &list, int row)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, row));
}

void doubleClickRow(DirList &list, int row)
{
    taltrove::testing::doubleClick(list.viewport(), centreOf(list, row));
}

// The folder list's box in the Change Directory dialog, in twips.
const QRect DialogBox = twipsRect(240, 480, 4335, 3465);

// A list on screen, the size it is in the dialog, so that rows have places
// to click.
struct ShownList {
    DirList list;
    ShownList()
    {
        list.resize(DialogBox.size());
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
};

} // namespace

class TestDirList : public QObject
{
    Q_OBJECT
private slots:
    void rowsShowTheTreeOfThePath();
    void pathForms_data();
    void pathForms();
    void openFolderInSightWhenShown_data();
    void openFolderInSightWhenShown();
    void clickHighlightsDoubleClickOpens();
    void enterOpensTheHighlightedFolder();
    void folderThatCannotBeReadShowsEmpty_data();
    void folderThatCannotBeReadShowsEmpty();
    void canRead();
#ifdef Q_OS_LINUX
    void nameNotUtf8IsNeverItsLookAlike();
#endif
#ifdef Q_OS_WIN
    void driveRootListsItsFolders();
#endif

    void driveListOffersFileSystemsOnly();
    void driveListStartsOnTheWorkingDirectorysDrive();
    void driveListSaysWhenAnotherDriveIsPicked();
    void driveListOpensBeforeAnyLabel();
};

void TestDirList::rowsShowTheTreeOfThePath()
{
    ScratchTree tree;
    tree.folders({"top/beta", "top/Zeta", "top/Alpha", "top/.hidden", "top/gamma/deeper", "top/alpha2"})
        .file("top/file.txt")
        .file("top/Zfile")
        .enter();
    DirList list;
    list.setPath(tree.path("top"));

    // Ancestors from the root ("/", or the drive's "C:\") down to the open
    // folder, then its subfolders: folders only, hidden ones too, in
    // case-insensitive order.
#ifdef Q_OS_WIN
    const QString root = tree.root().left(3);
#else
    const QString root = QStringLiteral("/");
#endif
    const QStringList ancestors = tree.path("top").mid(root.size()).split('/', Qt::SkipEmptyParts);
    const int open = list.dirModel()->openRow();
    QCOMPARE(open, ancestors.size());
    QCOMPARE(column(list, Qt::DisplayRole).first(), QDir::toNativeSeparators(root));
    QCOMPARE(column(list, Qt::DisplayRole).mid(1, open), ancestors);
    QCOMPARE(subfolders(list), (QStringList{".hidden", "Alpha", "alpha2", "beta", "gamma", "Zeta"}));

    // Each ancestor one step further in, open; the subfolders one more, closed.
    const auto picture = [](const QIcon &icon) { return icon.pixmap(16).toImage(); };
    const QImage openIcon = picture(list.style()->standardIcon(QStyle::SP_DirOpenIcon));
    const QImage closedIcon = picture(list.style()->standardIcon(QStyle::SP_DirClosedIcon));
    QVERIFY(openIcon != closedIcon);
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        const bool isAncestor = row <= open;
        QCOMPARE(index.data(DirListModel::LevelRole).toInt(), isAncestor ? row : open + 1);
        QCOMPARE(index.data(DirListModel::OpenRole).toBool(), isAncestor);
        QCOMPARE(picture(index.data(Qt::DecorationRole).value<QIcon>()), isAncestor ? openIcon : closedIcon);
    }
    QCOMPARE(list.model()->index(open + 1, 0).data(DirListModel::PathRole).toString(), tree.native("top/.hidden"));
    QCOMPARE(list.model()->index(open - 1, 0).data(DirListModel::PathRole).toString(), tree.native());

    // The open folder is the highlighted one.
    QCOMPARE(list.currentIndex().row(), open);
    QCOMPARE(list.selectionModel()->selectedIndexes().size(), 1);
}

void TestDirList::pathForms_data()
{
    QTest::addColumn<QString>("given"); // "<tree>" stands for the tree's root
    QTest::addColumn<QString>("path");

    QTest::newRow("root keeps its separator") << QDir::rootPath() << QDir::toNativeSeparators(QDir::rootPath());
    QTest::newRow("no separator at the end") << "<tree>/a/" << "<tree>/a";
    QTest::newRow("dots resolved") << "<tree>/a/../b/./" << "<tree>/b";
    QTest::newRow("relative to the working directory") << "a" << "<tree>/a";
    QTest::newRow("empty is the working directory") << "" << "<tree>";
#ifdef Q_OS_WIN
    QTest::newRow("a drive means its root") << "c:" << "C:\\";
    QTest::newRow("drive root") << "c:\\" << "C:\\";
#endif
}

void TestDirList::pathForms()
{
    QFETCH(QString, given);
    QFETCH(QString, path);

    ScratchTree tree;
    tree.folders({"a", "b"}).enter();
    given.replace("<tree>", tree.root());
    path = QDir::toNativeSeparators(path.replace("<tree>", tree.root()));
    DirList list;
    QCOMPARE(list.Path(), tree.native()); // starts at the working directory
    list.setPath(given);
    QCOMPARE(list.Path(), path);
}

void TestDirList::openFolderInSightWhenShown_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("rootInSight");
    QTest::newRow("shallow: the whole way down") << 1 << true;
    QTest::newRow("deep: the open folder") << 30 << false;
}

void TestDirList::openFolderInSightWhenShown()
{
    QFETCH(int, depth);
    QFETCH(bool, rootInSight);

    const QString relative = QStringList(depth, "d").join('/');
    ScratchTree tree;
    tree.folders({relative + "/below"}).enter(relative);
    // Made before it has its size and shown later, as in a window.
    QWidget window;
    auto *list = new DirList(&window);
    list->setGeometry(DialogBox);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect inSight = list->viewport()->rect();
    const auto seen = [&](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return rect.top() >= inSight.top() && rect.bottom() <= inSight.bottom();
    };
    QVERIFY(seen(list->dirModel()->openRow()));
    QCOMPARE(seen(0), rootInSight);
}

void TestDirList::clickHighlightsDoubleClickOpens()
{
    ScratchTree tree;
    tree.folders({"one/two/three", "one/sibling"}).enter();
    ShownList shown;
    DirList &list = shown.list;
    list.setPath(tree.path("one"));
    QSignalSpy changes(&list, &DirList::pathChanged);

    clickRow(list, rowOf(list, "two"));
    QCOMPARE(list.Path(), tree.native("one"));
    QCOMPARE(list.currentIndex().data().toString(), QString("two"));
    QCOMPARE(changes.size(), 0);

    doubleClickRow(list, rowOf(list, "two"));
    QCOMPARE(list.Path(), tree.native("one/two"));
    QCOMPARE(subfolders(list), QStringList{"three"});
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), tree.native("one/two"));

    // A click on an ancestor's row only highlights it too; a double click
    // goes up.
    const int rowOfRoot = rowOf(list, QDir(tree.root()).dirName());
    clickRow(list, rowOfRoot);
    QCOMPARE(list.Path(), tree.native("one/two"));
    QCOMPARE(changes.size(), 1);
    doubleClickRow(list, rowOfRoot);
    QCOMPARE(list.Path(), tree.native());
    QCOMPARE(subfolders(list), QStringList{"one"});
    QCOMPARE(changes.size(), 2);
}

void TestDirList::enterOpensTheHighlightedFolder()
{
    ScratchTree tree;
    tree.folders({"x/b", "x/a"}).enter();
    ShownList shown;
    DirList &list = shown.list;
    list.setPath(tree.path("x"));
    list.activateWindow();
    list.setFocus();

    // Down moves the highlight from the open folder to its first subfolder.
    QTest::keyClick(list.windowHandle(), Qt::Key_Down);
    QCOMPARE(list.Path(), tree.native("x"));
    QTest::keyClick(list.windowHandle(), Qt::Key_Return);
    QCOMPARE(list.Path(), tree.native("x/a"));
    QTest::keyClick(list.windowHandle(), Qt::Key_Up);
    QTest::keyClick(list.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(list.Path(), tree.native("x"));
}

void TestDirList::folderThatCannotBeReadShowsEmpty_data()
{
    QTest::addColumn<bool>("replaceByFile");
    QTest::newRow("folder gone") << false;
    QTest::newRow("folder replaced by a file") << true;
}

void TestDirList::folderThatCannotBeReadShowsEmpty()
{
    QFETCH(bool, replaceByFile);

    // Permissions stop nothing for root, so the folder goes away instead
    // between being listed and being opened.
    ScratchTree tree;
    tree.folders({"parent/doomed/inner", "parent/other"}).enter();
    ShownList shown;
    DirList &list = shown.list;
    list.setPath(tree.path("parent"));
    QVERIFY(QDir(tree.path("parent/doomed")).removeRecursively());
    if (replaceByFile) {
        QFile file(tree.path("parent/doomed"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(!DirList::canRead(tree.path("parent/doomed")));

    doubleClickRow(list, rowOf(list, "doomed"));
    QCOMPARE(list.Path(), tree.native("parent/doomed"));
    QCOMPARE(subfolders(list), QStringList());
    QCOMPARE(column(list, Qt::DisplayRole).last(), QString("doomed"));
    QCOMPARE(list.model()->rowCount(), list.dirModel()->openRow() + 1);
}

void TestDirList::canRead()
{
    ScratchTree tree;
    tree.folders({"here"}).file("file").enter();
    QVERIFY(DirList::canRead(tree.path("here")));
    QVERIFY(DirList::canRead(QDir::rootPath()));
    QVERIFY(!DirList::canRead(tree.path("file")));
    QVERIFY(!DirList::canRead(tree.path("missing")));
}

#ifdef Q_OS_WIN
// A drive opens at its root, "C:\", which has no ancestors and lists its
// folders, the system's own ("Windows", "Program Files") among them.
void TestDirList::driveRootListsItsFolders()
{
    const QString drive = QDir::rootPath().left(2); // the system drive, "C:"
    DirList list;
    list.setPath(drive.toLower());
    QCOMPARE(list.Path(), drive + "\\");
    QCOMPARE(list.dirModel()->openRow(), 0);
    QCOMPARE(column(list, Qt::DisplayRole).first(), drive + "\\");

    QStringList folders = QDir(drive + "/").entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(subfolders(list), folders);
    QVERIFY2(folders.contains("Windows", Qt::CaseInsensitive), qPrintable(folders.join(' ')));
    QCOMPARE(list.model()->index(1, 0).data(DirListModel::PathRole).toString(), drive + "\\" + folders.first());

    // One level down, the root stays the first row, and opens again from there.
    list.setPath(drive + "\\" + folders.first());
    QCOMPARE(list.dirModel()->openRow(), 1);
    QCOMPARE(column(list, Qt::DisplayRole).mid(0, 2), QStringList({drive + "\\", folders.first()}));
    list.setPath(list.model()->index(0, 0).data(DirListModel::PathRole).toString());
    QCOMPARE(list.Path(), drive + "\\");
}
#endif

#ifdef Q_OS_LINUX
// A folder whose name is not UTF-8 beside its look-alike ("msg" and two
// U+FFFD, which Qt would read the other's name as): each has its own row,
// and neither opening the one nor starting inside it leads to the other.
void TestDirList::nameNotUtf8IsNeverItsLookAlike()
{
    ScratchTree tree;
    const QString lookAlike = QStringLiteral("top/msg\uFFFD\uFFFD");
    tree.folders({lookAlike, "top/msg"}).enter();
    const QByteArray undecodable = QFile::encodeName(tree.path("top")) + "/msg\xff\xfe";
    QVERIFY(::mkdir(undecodable.constData(), 0777) == 0);
    QVERIFY(::mkdir(undecodable + "/inside", 0777) == 0);
    ShownList shown;
    DirList &list = shown.list;
    list.setPath(tree.path("top"));

    const QString shownAs = QStringLiteral("msg\\xff\\xfe (name not valid UTF-8)");
    QCOMPARE(subfolders(list), (QStringList{"msg", shownAs, "msg\uFFFD\uFFFD"}));
    const QModelIndex bad = list.model()->index(rowOf(list, shownAs), 0);
    const QModelIndex good = list.model()->index(rowOf(list, "msg\uFFFD\uFFFD"), 0);
    QCOMPARE(good.data(DirListModel::PathRole).toString(), tree.native(lookAlike));
    QCOMPARE(bad.data(DirListModel::PathRole).toString(), QString());
    QVERIFY(!(bad.flags() & Qt::ItemIsEnabled));
    QVERIFY(bad.data(Qt::ToolTipRole).toString().contains("not valid UTF-8"));

    // Neither a double click nor Enter opens it, nor anything else.
    doubleClickRow(list, bad.row());
    QCOMPARE(list.Path(), tree.native("top"));
    list.setCurrentIndex(bad);
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(list.Path(), tree.native("top"));
    doubleClickRow(list, good.row());
    QCOMPARE(list.Path(), tree.native(lookAlike));

    // Started inside it, the list opens the nearest folder above it that a
    // path text can name.
    QVERIFY(::chdir(undecodable + "/inside") == 0);
    DirList inside;
    QCOMPARE(inside.Path(), tree.native("top"));
    QCOMPARE(currentFolderOf(driveOf(tree.root())), tree.native("top"));
}
#endif

void TestDirList::driveListOffersFileSystemsOnly()
{
    const QList<DriveEntry> drives = machineDrives();
    QStringList offered;
    for (const DriveEntry &entry : drives) {
        offered << entry.drive;
        QVERIFY2(entry.text.startsWith(entry.drive), qPrintable(entry.text));
    }
    QCOMPARE(offered.removeDuplicates(), 0);
#ifdef Q_OS_WIN
    // Every drive letter the system has, whatever is in the drive.
    QStringList letters;
    for (const QFileInfo &root : QDir::drives())
        letters << root.absoluteFilePath().left(2).toLower();
    QCOMPARE(offered, letters);
    QVERIFY(offered.contains(QDir::rootPath().left(2).toLower()));
    if (underWine()) {
        // Wine's C: is the prefix's drive_c, its Z: the Linux root.
        QVERIFY2(offered.contains("c:") && offered.contains("z:"), qPrintable(offered.join(' ')));
    }
#else
    // The root whatever its type; never a kernel view or scratch memory.
    QCOMPARE(offered.first(), QString("/"));
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QByteArray type = volume.fileSystemType();
        if (volume.rootPath() == "/")
            continue;
        if (type == "proc" || type == "sysfs" || type == "tmpfs" || type == "devtmpfs" || type == "cgroup"
            || type == "cgroup2" || type == "devpts") {
            QVERIFY2(!isPickableVolume(volume), qPrintable(volume.rootPath()));
            QVERIFY2(!offered.contains(volume.rootPath()), qPrintable(volume.rootPath()));
        }
        if (!QFileInfo(volume.rootPath()).isDir())
            QVERIFY2(!offered.contains(volume.rootPath()), qPrintable(volume.rootPath()));
    }
#endif
}

void TestDirList::driveListStartsOnTheWorkingDirectorysDrive()
{
    ScratchTree tree;
    tree.folders({"somewhere"}).enter("somewhere");
    DriveList list;
    QCOMPARE(list.Drive(), driveOf(tree.path("somewhere")));
    QVERIFY(list.currentText().startsWith(list.Drive()));
    // Even when it lies on a volume not offered otherwise, such as a
    // memory-backed /tmp.
    QVERIFY(list.findData(driveOf(tree.root())) >= 0);
}

void TestDirList::driveListSaysWhenAnotherDriveIsPicked()
{
    DriveList list;
    // A drive that has gone by the time it is picked still reads as picked.
    list.addItem("/gone", "/gone-drive");
    QSignalSpy changes(&list, &DriveList::driveChanged);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    QTest::keyClick(list.windowHandle(), Qt::Key_End);
    QCOMPARE(list.Drive(), QString("/gone-drive"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), QString("/gone-drive"));
    QTest::keyClick(list.windowHandle(), Qt::Key_End);
    QCOMPARE(changes.size(), 1);
}

// A drive slow to say its label (an offline network drive can take half
// a minute) never holds the list up: it is shown, usable and right for a
// screen reader while every label is still being asked, and each label
// comes in when it is known.
void TestDirList::driveListOpensBeforeAnyLabel()
{
    QSemaphore answer;
    std::atomic<int> answered{0};
    setDriveLabelLookup([&](const QString &drive) {
        // Long enough for any check below; a list that waited for it would
        // have been made only after it, with every label in.
        answer.tryAcquire(1, 20000);
        ++answered;
        return "LABEL " + drive.toUpper();
    });
    const auto restore = qScopeGuard([] { setDriveLabelLookup({}); });

    auto list = std::make_unique<DriveList>();
    list->setAccessibleName("Drive");
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QCOMPARE(answered.load(), 0);
    QVERIFY(list->count() > 0);
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->itemText(i), list->itemData(i).toString());
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(list.get());
    QCOMPARE(reader->text(QAccessible::Value), list->currentText());
    // Picking another drive works at once.
    list->addItem("/other", "/other-drive");
    list->setFocus();
    QTest::keyClick(list->windowHandle(), Qt::Key_End);
    QCOMPARE(list->Drive(), QString("/other-drive"));
    QTest::keyClick(list->windowHandle(), Qt::Key_Home);
    QCOMPARE(answered.load(), 0);

    const int drives = list->count() - 1; // all but the one added here
    answer.release(drives);
    QTRY_COMPARE(answered.load(), drives);
    for (int i = 0; i < list->count(); ++i) {
        const QString drive = list->itemData(i).toString();
        if (drive != "/other-drive")
            QTRY_COMPARE(list->itemText(i), drive + " [LABEL " + drive.toUpper() + "]");
    }
    QCOMPARE(reader->text(QAccessible::Value), list->currentText());
#ifndef Q_OS_WIN
    QCOMPARE(reader->text(QAccessible::Name), "Drive " + list->currentText());
#endif

    // A list closed before its labels come takes nothing down with it.
    auto gone = std::make_unique<DriveList>();
    gone.reset();
    answer.release(drives);
    QTRY_COMPARE(answered.load(), 2 * drives);
}

QTEST_MAIN(TestDirList)
#include "tst_dir_list.moc"
