// The Directory page's "..." and the Change Directory dialog, on real folder
// trees in a temporary folder that is the working directory while a test runs.
#include "mouse.h"
#include "scratch_tree.h"
#include "dir_list.h"
#include "directory.h"
#include "drive_list.h"
#include "forms.h"
#include "startup.h"
#include "twips.h"
#include "wizard_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace taltrove;
using shell::DirList;
using shell::DriveList;
using testing::Wizard;
using L = QStringList;

namespace {

const L ToDir = testing::paths::ToDirectory;
const L ToDialog = ToDir + L{"skin3:Command4"};

// ".config", "one" (with "two" inside) and "Three": the order a user sees.
// The working directory is its root while the test runs.
class Tree : public testing::ScratchTree
{
public:
    Tree() { folders({"one/two", "Three", ".config"}).enter(); }

    // "<tree>" and "<root>" in a table's text, in native form.
    QString expand(QString text) const
    {
        text.replace("<tree>", root()).replace("<root>", QDir::rootPath());
        return QDir::toNativeSeparators(QDir::cleanPath(text));
    }
};

QString defaultText()
{
    return pages::DirectoryPage::defaultDirectory();
}

QString directoryText(Wizard &wizard)
{
    return wizard.registry.form<pages::DirectoryPage>(forms::Directory).Text1()->text();
}

DirList *dirList(Wizard &wizard)
{
    return wizard.control<DirList>(forms::ChangeDirectory, "Dir1");
}

QPoint placeOfRow(DirList *list, int row)
{
    // Rows get their places once the event loop has laid them out.
    QCoreApplication::processEvents();
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    return list->visualRect(index).center();
}

int rowOf(DirList *list, const QString &name)
{
    for (int row = list->model()->rowCount() - 1; row >= 0; --row) {
        if (list->model()->index(row, 0).data().toString() == name)
            return row;
    }
    qFatal("no row %s", qPrintable(name));
}

// Steps as in Wizard::run, plus "click:<folder>" and "dclick:<folder>" in
// the dialog's folder list, where the folder ".." is the row above the
// open folder.
void act(Wizard &wizard, const QStringList &steps)
{
    for (const QString &step : steps) {
        const bool click = step.startsWith("click:");
        if (!click && !step.startsWith("dclick:")) {
            wizard.run({step});
            continue;
        }
        DirList *list = dirList(wizard);
        const QString name = step.section(':', 1);
        const int row = name == ".." ? list->dirModel()->openRow() - 1 : rowOf(list, name);
        const QPoint at = placeOfRow(list, row);
        if (click)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        else
            testing::doubleClick(list->viewport(), at);
    }
}

QString focusName(Wizard &wizard)
{
    QWidget *focus = wizard.window(forms::ChangeDirectory)->focusWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

class TestDirectory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void dialogWindow();
    void dialogStaysWhereTheUserLeftIt();
    void okWritesTheOpenFolder_data();
    void okWritesTheOpenFolder();
    void okReachesTheDirectoryPage_data();
    void okReachesTheDirectoryPage();
    void onlyOneDialog();
    void reopen_data();
    void reopen();
    void folderThatCannotBeReadOpensEmpty();
    void drivePickShowsItsCurrentFolder_data();
    void drivePickShowsItsCurrentFolder();
    void driveRootKeepsItsSeparator();
    void driveThatCannotBeReadIsSkipped();
    void firstFocusAndTabOrder();
    void keys_data();
    void keys();
    void startedWithAFolder();
};

void TestDirectory::initTestCase()
{
    shell::applyLook();
}

void TestDirectory::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestDirectory::dialogWindow()
{
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    QWidget *w = wizard.window(forms::ChangeDirectory);
    QCOMPARE(wizard.visible(), (L{"addir", "skin3"}));
    QCOMPARE(w->objectName(), QString("addir"));
    QCOMPARE(w->windowTitle(), QString("Change Directory"));
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), nullptr);
    QVERIFY(!w->isModal());
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w->size(), shell::twipsRect(0, 0, 4935, 4635).size());
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    // Left where the platform puts a new window: never moved.
    QVERIFY(!w->testAttribute(Qt::WA_Moved));

    // Neither button is a default button, not even by having had the focus.
    for (const char *name : {"Command1", "Command2"}) {
        auto *button = wizard.control<QPushButton>(forms::ChangeDirectory, name);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    QCOMPARE(wizard.control<QPushButton>(forms::ChangeDirectory, "Command1")->text(), QString("OK"));
    QCOMPARE(wizard.control<QPushButton>(forms::ChangeDirectory, "Command2")->text(), QString("CANCEL"));

    // The lists start at the working directory and its drive, with the
    // tree in sight from the root down.
    QCOMPARE(dirList(wizard)->Path(), tree.expand("<tree>"));
    QCoreApplication::processEvents();
    QCOMPARE(dirList(wizard)->indexAt(QPoint(1, 1)).row(), 0);
    QCOMPARE(wizard.control<DriveList>(forms::ChangeDirectory, "Drive1")->Drive(),
             shell::driveOf(tree.root()));
}

// Placed where the platform puts a new window, never centred; moved by
// the user, hidden by OK and shown again, it is where the user left it.
void TestDirectory::dialogStaysWhereTheUserLeftIt()
{
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    QWidget *dialog = wizard.window(forms::ChangeDirectory);
    QWidget plain;
    plain.setWindowFlags(dialog->windowFlags());
    plain.setFixedSize(dialog->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain) && QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->frameGeometry().topLeft(), plain.frameGeometry().topLeft());

    const QPoint left(40, 60);
    dialog->windowHandle()->setFramePosition(left); // as the window manager moves it
    QTRY_COMPARE(dialog->frameGeometry().topLeft(), left);
    wizard.run({"addir:Command1"});
    QVERIFY(!dialog->isVisible());
    wizard.run({"skin3:Command4"});
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(wizard.window(forms::ChangeDirectory), dialog);
    QCOMPARE(dialog->frameGeometry().topLeft(), left);
}

void TestDirectory::okWritesTheOpenFolder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("written");

    // Which clicks open a folder is the folder list's; here, that what it
    // has open is what OK writes, in the form the page shows.
    QTest::newRow("as opened") << L{} << "<tree>";
    QTest::newRow("double click opens") << L{"dclick:one"} << "<tree>/one";
    QTest::newRow("up by an ancestor") << L{"dclick:.."} << "<tree>/..";
    QTest::newRow("hidden folder by the keyboard")
        << L{"addir:key:Tab", "addir:key:Tab", "addir:key:Down", "addir:key:Return"} << "<tree>/.config";
}

void TestDirectory::okWritesTheOpenFolder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, written);

    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    act(wizard, steps);
    wizard.run({"addir:Command1"});
    QCOMPARE(directoryText(wizard), tree.expand(written));
    QCOMPARE(wizard.visible(), L{"skin3"});
    QVERIFY(wizard.page(forms::ChangeDirectory).isLoaded());
}

void TestDirectory::okReachesTheDirectoryPage_data()
{
    QTest::addColumn<QStringList>("meanwhile"); // with the dialog open
    QTest::addColumn<QStringList>("visibleAfterOk");
    QTest::addColumn<QStringList>("visit");     // back to the Directory page

    QTest::newRow("page still in use") << L{"skin3:set:Text1=typed"} << L{"skin3"} << L{};
    QTest::newRow("page hidden by next") << L{"skin3:Command2"} << L{"skin4"} << L{"skin4:Command1"};
    QTest::newRow("page hidden by exit") << L{"skin3:Command3"} << L{"skin"} << L{"skin:Command2", "skin2:Command2"};
    QTest::newRow("page window closed") << L{"skin3:close"} << L{"skin"} << L{"skin:Command2", "skin2:Command2"};
}

void TestDirectory::okReachesTheDirectoryPage()
{
    QFETCH(QStringList, meanwhile);
    QFETCH(QStringList, visibleAfterOk);
    QFETCH(QStringList, visit);

    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    act(wizard, meanwhile);
    QVERIFY(wizard.visible().contains("addir"));
    act(wizard, {"dclick:one", "addir:Command1"});
    QCOMPARE(wizard.visible(), visibleAfterOk);
    // The page exists again, hidden if it was, with the folder as its text:
    // what the Setup and Install pages read.
    QVERIFY(wizard.page(forms::Directory).isLoaded());
    QCOMPARE(wizard.control<QLineEdit>(forms::Directory, "Text1")->text(), tree.expand("<tree>/one"));

    wizard.run(visit);
    QVERIFY(wizard.page(forms::Directory).isVisible());
    QCOMPARE(directoryText(wizard), tree.expand("<tree>/one"));
}

void TestDirectory::onlyOneDialog()
{
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    QWidget *first = wizard.window(forms::ChangeDirectory);
    act(wizard, {"dclick:one", "skin3:Command4"});
    QCOMPARE(wizard.window(forms::ChangeDirectory), first);
    QCOMPARE(dirList(wizard)->Path(), tree.expand("<tree>/one"));
    int dialogs = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        dialogs += w->objectName() == "addir";
    QCOMPARE(dialogs, 1);
    QCOMPARE(wizard.visible(), (L{"addir", "skin3"}));
}

void TestDirectory::reopen_data()
{
    QTest::addColumn<QString>("leave");
    QTest::addColumn<bool>("sameWindow");
    QTest::addColumn<QString>("reopensAt");
    QTest::addColumn<QString>("written");

    QTest::newRow("ok") << "addir:Command1" << true << "<tree>/one" << "<tree>/one";
    QTest::newRow("cancel") << "addir:Command2" << false << "<tree>/Three" << defaultText();
    QTest::newRow("close box") << "addir:close" << false << "<tree>/Three" << defaultText();
}

void TestDirectory::reopen()
{
    QFETCH(QString, leave);
    QFETCH(bool, sameWindow);
    QFETCH(QString, reopensAt);
    QFETCH(QString, written);

    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    QPointer<QWidget> first = wizard.window(forms::ChangeDirectory);
    act(wizard, {"dclick:one", leave});
    QCOMPARE(wizard.visible(), L{"skin3"});
    QCOMPARE(directoryText(wizard), written == defaultText() ? written : tree.expand(written));
    QCOMPARE(wizard.page(forms::ChangeDirectory).isLoaded(), sameWindow);
    testing::flushDeletes();
    QCOMPARE(!first.isNull(), sameWindow);

    // A new dialog starts from the working directory of the moment.
    tree.enter("Three");
    wizard.run({"skin3:Command4"});
    QCOMPARE(wizard.visible(), (L{"addir", "skin3"}));
    QCOMPARE(dirList(wizard)->Path(), tree.expand(reopensAt));
}

void TestDirectory::folderThatCannotBeReadOpensEmpty()
{
    // Permissions stop nothing for root, so the folder goes away instead
    // between being listed and being opened. How the list shows such a
    // folder is its own; here, that OK still writes it, and nothing is said.
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    QVERIFY(QDir(tree.path("one")).removeRecursively());
    act(wizard, {"dclick:one"});
    DirList *list = dirList(wizard);
    QCOMPARE(list->Path(), tree.expand("<tree>/one"));
    QCOMPARE(list->model()->rowCount(), list->dirModel()->openRow() + 1);
    act(wizard, {"addir:Command1"});
    QCOMPARE(directoryText(wizard), tree.expand("<tree>/one"));
    QCOMPARE(wizard.messages.size(), 0);
}

void TestDirectory::drivePickShowsItsCurrentFolder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("written");

    // "other" is a drive that does not hold the working directory, "own"
    // the one that does.
    QTest::newRow("another drive: its root") << L{"drive:other"} << "<tree>/Three";
    QTest::newRow("back to the own drive: the working directory") << L{"drive:other", "drive:own"} << "<tree>";
    QTest::newRow("a folder opened there does not change it")
        << L{"dclick:one", "drive:other", "drive:own"} << "<tree>";
    QTest::newRow("nor one opened on the other drive") << L{"drive:other", "dclick:Three", "drive:own", "drive:other"}
                                                       << "<tree>/Three";
}

// Each drive keeps its current folder for the run: the working directory's
// drive is at the working directory, any other at its root.
void TestDirectory::drivePickShowsItsCurrentFolder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, written);

    // The machine may have one drive only: a folder of the tree stands in
    // for a second one, so that there is a drive to change to and back.
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    auto *drives = wizard.control<DriveList>(forms::ChangeDirectory, "Drive1");
    const QString own = shell::driveOf(tree.root());
    const QString other = QDir::toNativeSeparators(tree.path("Three"));
    drives->addItem("other", other);
    QCOMPARE(drives->Drive(), own);
    for (const QString &step : steps) {
        if (step.startsWith("drive:"))
            drives->setCurrentIndex(drives->findData(step == "drive:own" ? own : other));
        else
            act(wizard, {step});
    }
    act(wizard, {"addir:Command1"});
    QCOMPARE(directoryText(wizard), tree.expand(written));
}

void TestDirectory::driveRootKeepsItsSeparator()
{
    // The root of the working directory's drive, opened by hand, is
    // written with its separator.
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    for (int i = dirList(wizard)->dirModel()->openRow(); i > 0; --i)
        act(wizard, {"dclick:.."});
    act(wizard, {"addir:Command1"});
    QCOMPARE(directoryText(wizard), QDir::toNativeSeparators(tree.expand("<root>")));
}

void TestDirectory::driveThatCannotBeReadIsSkipped()
{
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    act(wizard, {"dclick:one", "addir:key:Tab"});
    QCOMPARE(focusName(wizard), QString("Drive1"));
    // A drive that was listed but cannot be read when it is picked.
    auto *drives = wizard.control<DriveList>(forms::ChangeDirectory, "Drive1");
    drives->addItem("/gone", "/gone-drive");
    wizard.type(forms::ChangeDirectory, QKeySequence(Qt::Key_End));
    QCOMPARE(drives->currentText(), QString("/gone"));
    QCOMPARE(dirList(wizard)->Path(), tree.expand("<tree>/one"));
    QCOMPARE(wizard.messages.size(), 0);
    act(wizard, {"addir:Command1"});
    QCOMPARE(directoryText(wizard), tree.expand("<tree>/one"));
}

void TestDirectory::firstFocusAndTabOrder()
{
    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    const L order{"Command2", "Command1", "Dir1", "Drive1", "Command2"};
    QCOMPARE(focusName(wizard), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        wizard.type(forms::ChangeDirectory, QKeySequence(Qt::Key_Tab));
        QCOMPARE(focusName(wizard), order.at(i));
    }
    wizard.type(forms::ChangeDirectory, QKeySequence(Qt::SHIFT | Qt::Key_Tab));
    QCOMPARE(focusName(wizard), QString("Drive1"));
}

void TestDirectory::keys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("written"); // the Directory page's text afterwards
    QTest::addColumn<QString>("open");    // the dialog's folder, if it is still loaded

    const QString dflt = defaultText();
    // Enter and Space press the focused button, and only that one.
    QTest::newRow("enter on cancel") << L{"Return"} << L{"skin3"} << dflt << "";
    QTest::newRow("keypad enter on cancel") << L{"Enter"} << L{"skin3"} << dflt << "";
    QTest::newRow("space on cancel") << L{"Space"} << L{"skin3"} << dflt << "";
    QTest::newRow("enter on ok") << L{"Tab", "Return"} << L{"skin3"} << "<tree>" << "<tree>";
    QTest::newRow("enter in the folders opens the highlighted one")
        << L{"Tab", "Tab", "Down", "Down", "Return"} << L{"addir", "skin3"} << dflt << "<tree>/one";
    QTest::newRow("enter in the folders on the open one")
        << L{"Tab", "Tab", "Return"} << L{"addir", "skin3"} << dflt << "<tree>";
    QTest::newRow("enter in the drives") << L{"Tab", "Tab", "Tab", "Return"} << L{"addir", "skin3"} << dflt
                                         << "<tree>";
    // No cancel button: Esc does nothing, wherever the focus is.
    QTest::newRow("esc on cancel") << L{"Escape"} << L{"addir", "skin3"} << dflt << "<tree>";
    QTest::newRow("esc on ok") << L{"Tab", "Escape"} << L{"addir", "skin3"} << dflt << "<tree>";
    QTest::newRow("esc in the folders") << L{"Tab", "Tab", "Escape"} << L{"addir", "skin3"} << dflt << "<tree>";
    QTest::newRow("esc in the drives") << L{"Tab", "Tab", "Tab", "Escape"} << L{"addir", "skin3"} << dflt
                                       << "<tree>";
}

void TestDirectory::keys()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, visible);
    QFETCH(QString, written);
    QFETCH(QString, open);

    Tree tree;
    Wizard wizard;
    wizard.run(ToDialog);
    for (const QString &key : keys)
        wizard.type(forms::ChangeDirectory, QKeySequence(key));
    QCOMPARE(wizard.visible(), visible);
    QCOMPARE(directoryText(wizard), written == defaultText() ? written : tree.expand(written));
    QCOMPARE(wizard.page(forms::ChangeDirectory).isLoaded(), !open.isEmpty());
    if (!open.isEmpty())
        QCOMPARE(dirList(wizard)->Path(), tree.expand(open));
}

// Started with a folder (taltrove --directory DIR), the page's first window
// shows it; Back and Next lead where they always do and keep it, and a
// window made again after the user closed it starts from the default.
void TestDirectory::startedWithAFolder()
{
    const QString folder = QStringLiteral("D:\\Games\\Messenger 7");
    Wizard wizard(folder);
    wizard.run(ToDir);
    QCOMPARE(wizard.visible(), L{"skin3"});
    QCOMPARE(directoryText(wizard), folder);

    wizard.run({"skin3:Command2"});
    QCOMPARE(wizard.visible(), L{"skin4"});
    wizard.run({"skin4:Command1"});
    QCOMPARE(wizard.visible(), L{"skin3"});
    QCOMPARE(directoryText(wizard), folder);
    wizard.run({"skin3:Command1"});
    QCOMPARE(wizard.visible(), L{"skin2"});
    wizard.run({"skin2:Command2"});
    QCOMPARE(wizard.visible(), L{"skin3"});
    QCOMPARE(directoryText(wizard), folder);

    wizard.run({"skin3:close"});
    QCOMPARE(wizard.visible(), L{"skin"});
    wizard.run({"skin:Command2", "skin2:Command2"});
    QCOMPARE(wizard.visible(), L{"skin3"});
    QCOMPARE(directoryText(wizard), defaultText());
}

QTEST_MAIN(TestDirectory)
#include "tst_directory.moc"
