// Each Win32 call of the Windows file layer made to fail in turn, through
// its table of calls, with the errors Windows really gives for it: a file
// held by another program (5, 32, 33), a full disk (112), a name that went
// (2, 3), a mapped section (1224), a failing device (1117, 23). After each
// backup and install, install and restore: no original is lost (each is in
// place, or in Backup), each file is whole, old or new (compared byte for
// byte), a step said done did all of it and a failed one left its file as
// it was, and no temporary file stays unless the reason names it. Then a
// clean run must put everything right and leave nothing behind.
//
// A clean run first counts the calls of each kind; the sweep fails the N-th
// call once, and also from the N-th on. Where a kind has more than three
// calls, N is the first, the last and one drawn between with a fixed seed (TALTROVE_FAULT_SEED for another,
// TALTROVE_FAULT_SWEEP=full for every N). The pauses of the wait for a held
// file are skipped, so that a held file costs no time here.
#include "files.h"
#include "fs_windows_calls.h"
#include "outcomes.h"
#include "scratch_tree.h"
#include "skin_installer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <array>

#include <windows.h>

using namespace taltrove::installer;
using namespace taltrove::testing;

namespace {

enum Kind {
    GetAttributes, SetAttributes, FindFirst, FindNext, CreateFile, Info, InfoEx, Seek,
    Read, Write, Flush, Move, Delete, MakeFolder, HardLink, KindCount
};

const char *const KindNames[KindCount] = {
    "GetFileAttributesW", "SetFileAttributesW", "FindFirstFileW", "FindNextFileW", "CreateFileW",
    "GetFileInformationByHandle", "GetFileInformationByHandleEx", "SetFilePointerEx", "ReadFile",
    "WriteFile", "FlushFileBuffers", "MoveFileExW", "DeleteFileW", "CreateDirectoryW", "CreateHardLinkW",
};

// The errors each call can give for a reason outside the program: in use
// (5, 32, 33), missing (2, 3), no room (112), too many handles (4), a
// mapped section (1224), a device error (1117, 23), a name taken (183), no
// hard links there (1, 17).
QList<DWORD> errorsFor(Kind kind)
{
    switch (kind) {
    case GetAttributes: return {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_IO_DEVICE};
    case SetAttributes: return {ERROR_SHARING_VIOLATION};
    case FindFirst: return {ERROR_ACCESS_DENIED, ERROR_IO_DEVICE};
    case FindNext:
    case Info:
    case InfoEx:
    case Seek: return {ERROR_IO_DEVICE};
    case CreateFile:
        return {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_TOO_MANY_OPEN_FILES, ERROR_DISK_FULL,
                ERROR_USER_MAPPED_FILE};
    case Read: return {ERROR_LOCK_VIOLATION, ERROR_CRC};
    case Write: return {ERROR_DISK_FULL, ERROR_LOCK_VIOLATION};
    case Flush: return {ERROR_DISK_FULL, ERROR_IO_DEVICE};
    case Move:
        return {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_FILE_NOT_FOUND,
                ERROR_ALREADY_EXISTS, ERROR_USER_MAPPED_FILE, ERROR_DISK_FULL};
    case Delete: return {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_USER_MAPPED_FILE};
    case MakeFolder: return {ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS, ERROR_DISK_FULL};
    case HardLink: return {ERROR_INVALID_FUNCTION, ERROR_NOT_SAME_DEVICE, ERROR_DISK_FULL};
    case KindCount: break;
    }
    return {};
}

struct Fault {
    int kind = -1;
    int n = 0;
    DWORD error = 0;
    bool persistent = false; // every call of the kind from the n-th on
};

Fault fault;
Fault second; // another call made to fail in the same run, where a row needs two
std::array<int, KindCount> counts{};

// The error the call of `kind` fails with now, or 0.
DWORD strikes(Kind kind)
{
    const int seen = ++counts[kind];
    for (const Fault *f : {&fault, &second}) {
        if (f->kind == kind && (seen == f->n || (f->persistent && seen > f->n)))
            return f->error;
    }
    return 0;
}

#define FAIL_OR(kind, failed, real)                                                                        \
    if (const DWORD error = strikes(kind)) {                                                               \
        ::SetLastError(error);                                                                             \
        return failed;                                                                                     \
    }                                                                                                      \
    return real;

void swapCalls()
{
    auto &calls = win32::systemCalls();
    calls = win32::realSystemCalls();
    calls.getFileAttributes = [](LPCWSTR p) -> DWORD {
        FAIL_OR(GetAttributes, INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(p))
    };
    calls.setFileAttributes = [](LPCWSTR p, DWORD a) -> BOOL {
        FAIL_OR(SetAttributes, FALSE, ::SetFileAttributesW(p, a))
    };
    calls.findFirstFile = [](LPCWSTR p, LPWIN32_FIND_DATAW d) -> HANDLE {
        FAIL_OR(FindFirst, INVALID_HANDLE_VALUE, ::FindFirstFileW(p, d))
    };
    calls.findNextFile = [](HANDLE h, LPWIN32_FIND_DATAW d) -> BOOL { FAIL_OR(FindNext, FALSE, ::FindNextFileW(h, d)) };
    calls.createFile = [](LPCWSTR p, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD flags,
                          HANDLE t) -> HANDLE {
        FAIL_OR(CreateFile, INVALID_HANDLE_VALUE, ::CreateFileW(p, access, share, sa, how, flags, t))
    };
    calls.getFileInformationByHandle = [](HANDLE h, LPBY_HANDLE_FILE_INFORMATION i) -> BOOL {
        FAIL_OR(Info, FALSE, ::GetFileInformationByHandle(h, i))
    };
    calls.getFileInformationByHandleEx = [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID i, DWORD s) -> BOOL {
        FAIL_OR(InfoEx, FALSE, ::GetFileInformationByHandleEx(h, c, i, s))
    };
    calls.setFilePointerEx = [](HANDLE h, LARGE_INTEGER d, PLARGE_INTEGER n, DWORD m) -> BOOL {
        FAIL_OR(Seek, FALSE, ::SetFilePointerEx(h, d, n, m))
    };
    calls.readFile = [](HANDLE h, LPVOID b, DWORD s, LPDWORD r, LPOVERLAPPED o) -> BOOL {
        FAIL_OR(Read, FALSE, ::ReadFile(h, b, s, r, o))
    };
    calls.writeFile = [](HANDLE h, LPCVOID b, DWORD s, LPDWORD w, LPOVERLAPPED o) -> BOOL {
        FAIL_OR(Write, FALSE, ::WriteFile(h, b, s, w, o))
    };
    // What reaches the disk is not looked at here, and Wine's flush is the
    // host's fsync, which would take most of the sweep's time.
    calls.flushFileBuffers = [](HANDLE) -> BOOL { FAIL_OR(Flush, FALSE, TRUE) };
    calls.moveFileEx = [](LPCWSTR f, LPCWSTR t, DWORD flags) -> BOOL {
        FAIL_OR(Move, FALSE, ::MoveFileExW(f, t, flags))
    };
    calls.deleteFile = [](LPCWSTR p) -> BOOL { FAIL_OR(Delete, FALSE, ::DeleteFileW(p)) };
    calls.createDirectory = [](LPCWSTR p, LPSECURITY_ATTRIBUTES sa) -> BOOL {
        FAIL_OR(MakeFolder, FALSE, ::CreateDirectoryW(p, sa))
    };
    calls.createHardLink = [](LPCWSTR to, LPCWSTR from, LPSECURITY_ATTRIBUTES sa) -> BOOL {
        FAIL_OR(HardLink, FALSE, ::CreateHardLinkW(to, from, sa))
    };
    // No pause between the tries at a held file, and no holder to name.
    calls.sleep = [](DWORD) {};
    calls.holdersOf = [](const QString &) { return QString(); };
}

enum class Work { BackupAndInstall, Install, Restore };

const char *const WorkNames[] = {"backup and install", "install", "restore"};

constexpr int Saved = 3; // the restore has saved copies of the first three files

QByteArray savedContent(int item)
{
    return "saved " + SkinFileNames[item].toLatin1();
}

Sources skinSources(const MessengerTree &tree)
{
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = tree.skinText(i);
    return sources;
}

QString directoryText(const MessengerTree &tree)
{
    return QDir::toNativeSeparators(tree.messenger());
}

bool prepare(const MessengerTree &tree, Work work)
{
    bool ready = tree.isValid();
    if (work == Work::Restore) {
        ready = QDir(tree.messenger()).mkdir("Backup") && ready;
        for (int i = 0; i < Saved; ++i)
            ready = writeFile(tree.backupFile(i), savedContent(i)) && ready;
    }
    return ready;
}

// The backup's steps (the Backup folder, then one per file) and the
// install's or the restore's, as one run gives them.
struct Outcome {
    StepResults backup;
    StepResults steps;
    bool heldBack = false; // the backup held the install back
};

Outcome runWork(const MessengerTree &tree, Work work)
{
    Outcome outcome;
    const Sources sources = skinSources(tree);
    switch (work) {
    case Work::BackupAndInstall:
        outcome.backup = BackupCurrentSkin(directoryText(tree), sources);
        if (backupAllowsInstall(outcome.backup, sources))
            outcome.steps = InstallSkin(directoryText(tree), sources, {}, outcome.backup);
        else
            outcome.heldBack = true;
        break;
    case Work::Install:
        outcome.steps = InstallSkin(directoryText(tree), sources, {});
        break;
    case Work::Restore:
        outcome.steps = RestoreSkin(directoryText(tree));
        break;
    }
    return outcome;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// What a run left, checked; the faults found.
QStringList check(const MessengerTree &tree, Work work, const Outcome &outcome, bool clean)
{
    QStringList faults;
    QStringList reasons;
    for (const StepResult &step : outcome.backup + outcome.steps)
        reasons << step.reason;
    const QString said = reasons.join(u'\n');

    // A temporary file stays only where a failure's reason names it; an
    // old file renamed aside only beside its replacement, which a later
    // run removes. A clean run leaves neither.
    static const QRegularExpression temporary(QStringLiteral("\\.taltrove-[0-9a-f]{16}\\.tmp$"));
    static const QRegularExpression aside(QStringLiteral("^(.+)\\.taltrove-aside-[0-9a-f]{16}\\.tmp$"));
    for (const QString &folder : {tree.messenger(), tree.backup(), tree.backup() + "/Original"}) {
        for (const QString &name : namesIn(folder)) {
            if (!name.contains(".taltrove-"))
                continue;
            const auto asideMatch = aside.match(name);
            const bool named = temporary.match(name).hasMatch() && said.contains(name);
            const bool besideNew = asideMatch.hasMatch() && QFile::exists(folder + u'/' + asideMatch.captured(1));
            if (clean || !(named || besideNew))
                faults << QStringLiteral("left in %1: %2").arg(QDir(tree.root()).relativeFilePath(folder), name);
        }
    }

    for (int i = 0; i < SkinItemCount; ++i) {
        const QString &name = SkinFileNames[i];
        const QString path = tree.messengerFile(i);
        if (!QFile::exists(path)) {
            faults << name + ": gone from the messenger's folder";
            continue;
        }
        const QByteArray now = contentOf(path);
        const bool hasCopy = QFile::exists(tree.backupFile(i));
        const QByteArray copy = hasCopy ? contentOf(tree.backupFile(i)) : QByteArray();
        const StepOutcome step = outcome.steps.size() > i ? outcome.steps[i].outcome : StepOutcome::Failed;
        switch (work) {
        case Work::BackupAndInstall:
        case Work::Install:
            if (now != messengerContent(i) && now != skinContent(i))
                faults << name + ": neither the original nor the skin's file";
            if (work == Work::BackupAndInstall) {
                if (hasCopy && copy != messengerContent(i))
                    faults << name + ": the copy in Backup is not the original";
                if (now == skinContent(i) && copy != messengerContent(i))
                    faults << name + ": replaced, but the original is not in Backup";
                if (outcome.backup.size() > i + 1 && outcome.backup[i + 1].outcome == StepOutcome::Done
                    && copy != messengerContent(i))
                    faults << name + ": its backup said done, but the copy is not the original";
            }
            if (outcome.heldBack) {
                if (now != messengerContent(i))
                    faults << name + ": replaced, though the install was held back";
            } else if (step == StepOutcome::Done && now != skinContent(i)) {
                faults << name + ": said installed, but is not";
            } else if (step != StepOutcome::Done && now != messengerContent(i)) {
                faults << name + ": said not installed, but was";
            }
            break;
        case Work::Restore:
            if (i < Saved && copy != savedContent(i))
                faults << name + ": the saved copy in Backup changed";
            if (i >= Saved && now != messengerContent(i))
                faults << name + ": changed with no saved copy";
            if (i < Saved && step == StepOutcome::Done && now != savedContent(i))
                faults << name + ": said restored, but is not";
            if (i < Saved && step != StepOutcome::Done && now != messengerContent(i))
                faults << name + ": said not restored, but was";
            break;
        }
        if (clean && outcome.heldBack)
            faults << name + ": a clean run was held back";
        if (clean && i < (work == Work::Restore ? Saved : SkinItemCount) && step != StepOutcome::Done)
            faults << name + ": a clean run did not do it: "
                    + (outcome.steps.size() > i ? outcome.steps[i].reason : QString());
    }
    return faults;
}

} // namespace

class TestWin32Faults : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        swapCalls();
        counts = {};
    }
    void cleanup()
    {
        fault = {};
        second = {};
        win32::systemCalls() = win32::realSystemCalls();
    }
    // One function each, so that each has the watchdog's time to itself.
    void backupAndInstallSweep() { sweep(Work::BackupAndInstall); }
    void installSweep() { sweep(Work::Install); }
    void restoreSweep() { sweep(Work::Restore); }
    void unremovedTemporaryNamed_data();
    void unremovedTemporaryNamed();

private:
    void sweep(Work what);
};

void TestWin32Faults::sweep(Work what)
{
    const int work = int(what);
    const quint32 seed = qEnvironmentVariableIsSet("TALTROVE_FAULT_SEED")
        ? quint32(qEnvironmentVariableIntValue("TALTROVE_FAULT_SEED"))
        : 36u;
    const bool full = qgetenv("TALTROVE_FAULT_SWEEP") == "full";
    QRandomGenerator random(seed + quint32(work));
    QElapsedTimer timer;
    timer.start();

    // The clean run, which counts the calls.
    std::array<int, KindCount> total{};
    {
        MessengerTree tree;
        QVERIFY(prepare(tree, what));
        fault = {};
        counts = {};
        const Outcome outcome = runWork(tree, what);
        total = counts;
        const QStringList faults = check(tree, what, outcome, true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    int runs = 0;
    QStringList failures;
    for (int kind = 0; kind < KindCount; ++kind) {
        QList<int> ns;
        const int count = total[kind];
        if (full || count <= 3) {
            for (int n = 1; n <= count; ++n)
                ns << n;
        } else {
            ns << 1 << count << 2 + int(random.bounded(count - 2));
        }
        const QList<DWORD> errors = errorsFor(Kind(kind));
        for (const int n : ns) {
            for (const DWORD error : errors) {
                for (const bool persistent : {false, true}) {
                    // Once, with every error; from the N-th on, with the
                    // first. A drawn N, between the first and the last,
                    // only with the first.
                    if (error != errors.first() && (persistent || (!full && count > 3 && n != 1 && n != count)))
                        continue;
                    MessengerTree tree;
                    QVERIFY(prepare(tree, what));
                    fault = {kind, n, error, persistent};
                    counts = {};
                    const Outcome faulted = runWork(tree, what);
                    fault = {};
                    QStringList faults = check(tree, what, faulted, false);
                    // Then a clean run puts everything right, where the
                    // fault left anything to put right.
                    const Work next = what == Work::BackupAndInstall ? Work::Install : what;
                    if (!check(tree, what, faulted, true).isEmpty()) {
                        const Outcome again = runWork(tree, next);
                        for (const QString &found : check(tree, next, again, true))
                            faults << "after a clean run: " + found;
                    }
                    ++runs;
                    if (!faults.isEmpty())
                        failures << QStringLiteral("%1 #%2 fails with %3%4 (seed %5): %6")
                                        .arg(KindNames[kind]).arg(n).arg(error)
                                        .arg(persistent ? " from then on" : "").arg(seed)
                                        .arg(faults.join("; "));
                }
            }
        }
    }
    QStringList countText;
    for (int kind = 0; kind < KindCount; ++kind)
        countText << QStringLiteral("%1 %2").arg(KindNames[kind]).arg(total[kind]);
    qInfo("%s: %d faulted runs in %.1f s; calls in a clean run: %s", WorkNames[work], runs,
          timer.elapsed() / 1000.0, qPrintable(countText.join(", ")));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

void TestWin32Faults::unremovedTemporaryNamed_data()
{
    QTest::addColumn<int>("failing"); // the call that fails the picture's step first
    QTest::addColumn<int>("error");   // what DeleteFileW then says, every time
    QTest::newRow("flush fails, delete ERROR_USER_MAPPED_FILE") << int(Flush) << int(ERROR_USER_MAPPED_FILE);
    QTest::newRow("flush fails, delete held past the wait") << int(Flush) << int(ERROR_SHARING_VIOLATION);
    QTest::newRow("rename fails, delete ERROR_ACCESS_DENIED") << int(Move) << int(ERROR_ACCESS_DENIED);
}

// A failed step whose temporary file cannot be removed says so, and names
// it; the next run removes it.
void TestWin32Faults::unremovedTemporaryNamed()
{
    QFETCH(int, failing);
    QFETCH(int, error);
    MessengerTree tree;
    QVERIFY(tree.isValid());
    fault = {failing, 1, ERROR_DISK_FULL, failing == Move};
    second = {Delete, 1, DWORD(error), true};
    const Outcome faulted = runWork(tree, Work::Install);
    fault = {};
    second = {};

    QCOMPARE(outcomes(faulted.steps).left(1), QString("F"));
    const QStringList left = namesIn(tree.messenger()).filter(".taltrove-");
    QCOMPARE(left.size(), failing == Move ? 4 : 1);
    for (const QString &name : left) {
        const auto step = std::find_if(faulted.steps.begin(), faulted.steps.end(),
                                       [&](const StepResult &s) { return s.reason.contains(name); });
        QVERIFY2(step != faulted.steps.end(), qPrintable(name + " is left, and no reason names it"));
        QVERIFY2(step->reason.contains("could not be removed"), qPrintable(step->reason));
    }
    QCOMPARE(check(tree, Work::Install, faulted, false), QStringList());

    const Outcome again = runWork(tree, Work::Install);
    QCOMPARE(check(tree, Work::Install, again, true), QStringList());
}

QTEST_GUILESS_MAIN(TestWin32Faults)
#include "tst_win32_faults.moc"
