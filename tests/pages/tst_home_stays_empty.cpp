// The program keeps no settings and writes no file of its own: a whole run
// through the wizard, with a file picked in the real file dialog, leaves the
// home folder and the configuration folder exactly as empty as they were.
#include "files.h"
#include "forms.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace taltrove;
using testing::Wizard;
using L = QStringList;

namespace {

// Everything below a folder, hidden entries included.
QStringList contents(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    return names;
}

// Picks `path` in the file dialog that is about to open, as a user would:
// types it into the file-name box and presses Open.
void pickInTheDialog(const QString &path, bool *picked)
{
    QTimer::singleShot(0, [path, picked] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *box = dialog->findChild<QLineEdit *>("fileNameEdit");
        box->setText(path);
        QTest::keyClick(box, Qt::Key_Return);
        *picked = true;
    });
}

} // namespace

class TestHomeStaysEmpty : public QObject
{
    Q_OBJECT
public:
    explicit TestHomeStaysEmpty(QString home)
        : m_home(std::move(home))
    {
    }

private slots:
    void initTestCase();
    void wholeRunWithABrowse();
    void cleanupTestCase();

private:
    QString m_home;
};

void TestHomeStaysEmpty::initTestCase()
{
    shell::applyLook();
    QCOMPARE(QDir::homePath(), m_home);
    QVERIFY(contents(m_home).isEmpty());
}

void TestHomeStaysEmpty::wholeRunWithABrowse()
{
    QTemporaryDir scratch;
    const QString messenger = QDir(scratch.path()).filePath("Messenger");
    const QString skin = QDir(scratch.path()).filePath("skin");
    QVERIFY(QDir().mkpath(messenger) && QDir().mkpath(skin));
    for (int i = 0; i < testing::SkinFileNames.size(); ++i) {
        QVERIFY(testing::writeFile(messenger + "/" + testing::SkinFileNames[i], testing::messengerContent(i)));
        QVERIFY(testing::writeFile(skin + "/" + testing::SkinFileNames[i], testing::skinContent(i)));
    }

    Wizard wizard;
    shell::setOpenFileHandler({}); // the real file dialog
    wizard.run(testing::paths::ToDirectory + L{"skin3:Command4", "addir:Command1", "skin3:set:Text1=" + messenger,
                                               "skin3:Command2"});
    bool picked = false;
    pickInTheDialog(skin + "/newemail.wav", &picked);
    wizard.click(forms::Setup, "Command5");
    QVERIFY(picked);
    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text2")->text(), skin + "/newemail.wav");
    wizard.run({"skin4:set:Check1=1", "skin4:Command2", "skin5:Command2", "skin5:Command2", "skin6:Command3"});

    QCOMPARE(wizard.endCount, 1);
    QCOMPARE(testing::contentOf(messenger + "/newemail.wav"), testing::skinContent(1));
    QCOMPARE(testing::contentOf(messenger + "/Backup/newemail.wav"), testing::messengerContent(1));
    const QStringList written = contents(m_home);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
}

void TestHomeStaysEmpty::cleanupTestCase()
{
    testing::flushDeletes();
    const QStringList written = contents(m_home);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
}

// The home and configuration folders are set before anything of Qt starts,
// so that nothing can have read or cached the real ones.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
    QApplication app(argc, argv);
    TestHomeStaysEmpty test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_stays_empty.moc"
