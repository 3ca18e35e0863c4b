// The wizard writing through the helper that Windows starts with
// administrator rights: the real program, started with "runas" (under Wine
// every process counts as elevated, so the folder's need for an
// administrator comes through the access seam). The files, the Backup and
// the progress are as when the wizard writes itself; a helper that stops
// part-way is reported with the steps it did, and every file is whole.

#include "elevation.h"
#include "file_system.h"
#include "files.h"
#include "forms.h"
#include "install.h"
#include "scratch_tree.h"
#include "setup.h"
#include "wizard_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QtTest>

#include <windows.h>

using namespace taltrove;
using namespace taltrove::testing;
using L = QStringList;

class TestElevation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backupAndInstallThroughHelper();
    void helperStopsPartWay_data();
    void helperStopsPartWay();
    void helperEndsBeforeItBegins();
    void impostorAnswersFirst();

private:
    int m_launches = 0;
    HANDLE m_helper = nullptr; // the last helper started, to watch it end
};

void TestElevation::init()
{
    m_launches = 0;
    installer::setAccessProbe([](const QString &) { return installer::AccessFacts{true, false}; });
    shell::setHelperProgram(QStringLiteral(TALTROVE_EXE));
    shell::setHelperLauncher([this](const shell::HelperLaunch &launch, void **process, unsigned long *error) {
        ++m_launches;
        if (!shell::launchWithRunas(nullptr, launch, process, error))
            return false;
        if (m_helper)
            ::CloseHandle(m_helper);
        ::DuplicateHandle(::GetCurrentProcess(), *process, ::GetCurrentProcess(), &m_helper, SYNCHRONIZE
                          | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
        return true;
    });
}

void TestElevation::cleanup()
{
    shell::endElevatedHelper();
    installer::setAccessProbe({});
    shell::setHelperLauncher({});
    shell::setHelperProgram({});
    qunsetenv("TALTROVE_TEST_HELPER_STOP_AFTER");
    if (m_helper)
        ::CloseHandle(m_helper);
    m_helper = nullptr;
}

// One consent for the backup and the install; both byte for byte; the bar
// and the percentage pass through each item's step.
void TestElevation::backupAndInstallThroughHelper()
{
    MessengerTree scratch;
    L fields;
    for (int i = 0; i < installer::SkinItemCount; ++i)
        fields << scratch.skinText(i);

    Wizard wizard;
    wizard.run(paths::toSetupNext(scratch.messenger(), fields, true));
    QCOMPARE(wizard.messages.size(), 0);
    QCOMPARE(wizard.visible(), L{"skin5"});
    QCOMPARE(m_launches, 1);
    for (int i = 0; i < installer::SkinItemCount; ++i)
        QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));

    auto *bar = wizard.control<QProgressBar>(forms::Install, "ProgressBar1");
    auto *percent = wizard.control<QLabel>(forms::Install, "Label3");
    L seen;
    connect(bar, &QProgressBar::valueChanged, this,
            [&](int value) { seen << QString::number(value) + u'/' + percent->text(); });
    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.messages.size(), 0);
    QCOMPARE(m_launches, 1); // the install went to the same helper
    // Each value is set before its percentage: the label still shows the one before.
    QCOMPARE(seen, (L{"25/", "50/25%", "75/50%", "100/75%"}));
    QCOMPARE(percent->text(), QStringLiteral("100%"));
    QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), pages::InstallPage::completedCaption());
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        QCOMPARE(contentOf(scratch.messengerFile(i)), skinContent(i));
        QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));
    }
    QVERIFY(wizard.registry.form<pages::InstallPage>(forms::Install).InstallDone);

    // Back to the Setup page keeps the helper; on to the Done page ends it.
    wizard.click(forms::Install, "Command1");
    QCOMPARE(::WaitForSingleObject(m_helper, 0), DWORD(WAIT_TIMEOUT));
    wizard.click(forms::Setup, "Command2");
    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.visible(), L{"skin6"});
    QCOMPARE(::WaitForSingleObject(m_helper, 120000), DWORD(WAIT_OBJECT_0));
    DWORD status = 99;
    QVERIFY(::GetExitCodeProcess(m_helper, &status));
    QCOMPARE(status, DWORD(0));
    QCOMPARE(m_launches, 1);
}

void TestElevation::helperStopsPartWay_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<L>("lines"); // what the message lists, after its first line
    QTest::newRow("backup, after saving lvback.gif")
        << true << 2
        << L{"Backup: folder made", "lvback.gif: saved to Backup",
             "newemail.wav: not tried, as the helper stopped first",
             "online.wav: not tried, as the helper stopped first", "type.wav: not tried, as the helper stopped first"};
    QTest::newRow("install, after two files")
        << false << 2
        << L{"lvback.gif: replaced", "newemail.wav: replaced", "online.wav: not tried, as the helper stopped first",
             "type.wav: not tried, as the helper stopped first"};
}

void TestElevation::helperStopsPartWay()
{
    QFETCH(bool, backup);
    QFETCH(int, stopAfter);
    QFETCH(L, lines);
    MessengerTree scratch;
    L fields;
    for (int i = 0; i < installer::SkinItemCount; ++i)
        fields << scratch.skinText(i);
    qputenv("TALTROVE_TEST_HELPER_STOP_AFTER", QByteArray::number(stopAfter));

    Wizard wizard;
    wizard.run(paths::toSetupNext(scratch.messenger(), fields, backup));
    if (!backup) {
        QCOMPARE(wizard.visible(), L{"skin5"});
        wizard.click(forms::Install, "Command2");
        QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), pages::InstallPage::incompleteCaption());
        QCOMPARE(wizard.control<QLabel>(forms::Install, "Label1")->text(), QStringLiteral("Press Next to try again"));
        QVERIFY(!wizard.registry.form<pages::InstallPage>(forms::Install).InstallDone);
    }
    // The page stays, and says what was done.
    QCOMPARE(wizard.visible(), L{backup ? "skin4" : "skin5"});
    QCOMPARE(wizard.messages.size(), 1);
    L message = wizard.messages.first().text.split(u'\n');
    QVERIFY2(message.first().startsWith("The helper that had administrator rights stopped before the "),
             qPrintable(message.first()));
    QCOMPARE(message.mid(2, lines.size()), lines);

    // Every file whole: as it was, or as the step that was done made it.
    for (int i = 0; i < installer::SkinItemCount; ++i) {
        const bool replaced = !backup && i < stopAfter;
        QCOMPARE(contentOf(scratch.messengerFile(i)), replaced ? skinContent(i) : messengerContent(i));
        const bool saved = backup && i < stopAfter - 1;
        QCOMPARE(QFile::exists(scratch.backupFile(i)), saved);
        if (saved)
            QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));
    }
}

// A helper that ends before it opens the pipe is noticed, not waited for:
// nothing is written and the page stays.
void TestElevation::helperEndsBeforeItBegins()
{
    shell::setHelperLauncher([](const shell::HelperLaunch &, void **process, unsigned long *error) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        wchar_t command[] = L"cmd.exe /c exit 3";
        if (!::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &startup, &started)) {
            *error = ::GetLastError();
            return false;
        }
        ::CloseHandle(started.hThread);
        *process = started.hProcess;
        return true;
    });
    MessengerTree scratch;
    const ScratchTree::Snapshot before = scratch.snapshot();
    Wizard wizard;
    wizard.run(paths::toSetupNext(scratch.messenger(), {scratch.skinText(0), "", "", ""}, true));
    QCOMPARE(wizard.visible(), L{"skin4"});
    QCOMPARE(wizard.messages.size(), 1);
    QVERIFY2(wizard.messages.first().text.startsWith(
                 "The helper that had administrator rights stopped before it began, so nothing was changed"),
             qPrintable(wizard.messages.first().text));
    QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), L{});
}

// Another program of this user's that opens the pipe before the helper does
// could report writing that never happened: the wizard talks only to the
// process it started.
void TestElevation::impostorAnswersFirst()
{
    HANDLE impostor = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION started{};
    const auto closeAll = qScopeGuard([&] {
        if (impostor != INVALID_HANDLE_VALUE)
            ::CloseHandle(impostor);
        if (started.hProcess) {
            ::TerminateProcess(started.hProcess, 0);
            ::CloseHandle(started.hProcess);
        }
    });
    shell::setHelperLauncher([&](const shell::HelperLaunch &launch, void **process, unsigned long *error) {
        // The pipe's name follows the helper's argument.
        const QString pipe = launch.parameters.split(u' ').value(1);
        impostor = ::CreateFileW(reinterpret_cast<LPCWSTR>(pipe.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        // The process that looks like the helper, but never connects.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        wchar_t command[] = L"cmd.exe /c ping -n 30 127.0.0.1";
        if (impostor == INVALID_HANDLE_VALUE
            || !::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &started)) {
            *error = ::GetLastError();
            return false;
        }
        ::CloseHandle(started.hThread);
        // The wizard closes the handle it is given; this one is the test's.
        HANDLE copy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), started.hProcess, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        *process = copy;
        return true;
    });
    MessengerTree scratch;
    const ScratchTree::Snapshot before = scratch.snapshot();
    Wizard wizard;
    wizard.run(paths::toSetupNext(scratch.messenger(), {scratch.skinText(0), "", "", ""}, true));
    QCOMPARE(wizard.visible(), L{"skin4"});
    QCOMPARE(wizard.messages.size(), 1);
    QVERIFY2(wizard.messages.first().text.startsWith("Another program answered in place of the helper"),
             qPrintable(wizard.messages.first().text));
    QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), L{});
}

QTEST_MAIN(TestElevation)
#include "tst_elevation.moc"
