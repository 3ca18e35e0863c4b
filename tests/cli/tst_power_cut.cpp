// A power cut at any moment of a backup, an install or a restore. The real
// program runs once with a recorder preloaded (fault_shim.c) that writes
// down, in order, each call that changed something below the scratch folder
// and each fsync. The record is then replayed: after each call, every state
// the disk may hold if the power went then is built, laid out in a folder of
// its own and checked, and the program is run again on it.
//
// What may be on the disk is the weakest reasonable model for a journalling
// file system: what a file's writes put in it is sure only once that file is
// synced, and before that any of them may be missing, cut short or left as
// zeros; a change to a folder's names (a file or folder made, a link, a
// rename, a removal) is sure only once that folder is synced, and before
// that each of them may be missing, whatever became of the others. A rename
// within one folder is one change: it happens whole or not at all.
//
// Where a point has few states, all are built; otherwise a sample drawn with
// a fixed seed (printed), the state with nothing unsynced and the one with
// all of it always among them. TALTROVE_CRASH_SEED draws another sample;
// TALTROVE_CRASH_STATES=all builds every state (some minutes).
#include "files.h"
#include "scenarios.h"
#include "scratch_tree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace taltrove::testing;

namespace {

// The files small enough that each point's states stay few.
constexpr ContentSizes Sizes{20000, 1500};

const Scenario Scenarios[] = {
    // The earlier copies in Backup go to Backup/Original.
    {"backup and install", Work::BackupAndInstall, true, false},
    {"install", Work::Install, false, false},
    {"restore", Work::Restore, true, true},
    {"restore originals", Work::RestoreOriginals, true, true},
};

QProcessEnvironment environment(const QString &root, const QString &record)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none"));
    if (!record.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TALTROVE_FAULT_SHIM));
        env.insert(QStringLiteral("TALTROVE_FAULT_ROOT"), root);
        env.insert(QStringLiteral("TALTROVE_FAULT_RECORD"), record);
    }
    return env;
}

bool isTemporary(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.taltrove-[0-9a-f]{16}$"));
    return pattern.match(name).hasMatch();
}

// ---------------------------------------------------------------------------
// The disk as the record changes it, with what is sure and what is not yet.

// A change to a folder's names. A rename within the folder removes `from`
// and sets `name` in one step.
struct NameChange {
    QByteArray name;
    int node = -1; // -1: the name goes
    QByteArray from;
    QString what; // the recorded call, for messages
};

// A change to a file's bytes.
struct ByteChange {
    qint64 offset = 0;
    QByteArray bytes;
    bool truncate = false; // to `offset`
};

struct Node {
    bool folder = false;
    // Folders: the names that are sure, and the changes since the last sync.
    std::map<QByteArray, int> names;
    std::vector<NameChange> nameChanges;
    // Files: the bytes that are sure, and the changes since the last sync.
    QByteArray bytes;
    std::vector<ByteChange> byteChanges;
    QString label; // the last name it was given, for messages
};

void apply(QByteArray &bytes, const ByteChange &change)
{
    if (change.truncate) {
        bytes.resize(change.offset, '\0');
        return;
    }
    if (bytes.size() < change.offset + change.bytes.size())
        bytes.resize(change.offset + change.bytes.size(), '\0');
    bytes.replace(change.offset, change.bytes.size(), change.bytes);
}

void apply(std::map<QByteArray, int> &names, const NameChange &change)
{
    if (!change.from.isEmpty())
        names.erase(change.from);
    if (change.node < 0)
        names.erase(change.name);
    else
        names[change.name] = change.node;
}

// What the replay does not understand makes the test fail: a recorder that
// misses a call would otherwise pass anything.
struct Model {
    std::vector<Node> nodes;
    std::map<quint64, int> inodes; // inode number -> node, as now
    int root = -1;
    QString error;

    int node(quint64 inode)
    {
        const auto found = inodes.find(inode);
        if (found != inodes.end())
            return found->second;
        if (error.isEmpty())
            error = QStringLiteral("inode %1 unknown").arg(inode);
        return -1;
    }
    // A new file or folder; its inode number may be one used before.
    int make(quint64 inode, bool folder)
    {
        nodes.push_back(Node{});
        nodes.back().folder = folder;
        inodes[inode] = int(nodes.size()) - 1;
        return int(nodes.size()) - 1;
    }
    bool isFolder(int n) const { return n >= 0 && nodes[size_t(n)].folder; }
};

bool scan(Model &model, int folder, const QString &path)
{
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString child = path + u'/' + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(child).constData(), &st) != 0)
            return false;
        const bool isFolder = S_ISDIR(st.st_mode);
        const auto known = model.inodes.find(st.st_ino);
        const int node = known != model.inodes.end() ? known->second : model.make(st.st_ino, isFolder);
        model.nodes[size_t(folder)].names[QFile::encodeName(name)] = node;
        model.nodes[size_t(node)].label = name;
        if (known != model.inodes.end())
            continue;
        if (isFolder) {
            if (!scan(model, node, child))
                return false;
        } else {
            QFile file(child);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            model.nodes[size_t(node)].bytes = file.readAll();
        }
    }
    return true;
}

// One recorded call, applied to the model.
void replay(Model &model, const QByteArray &line, const QByteArray &data)
{
    const QList<QByteArray> f = line.split(' ');
    const QByteArray &kind = f.value(0);
    auto number = [&](int i) { return f.value(i).toULongLong(); };
    auto name = [&](int i) { return QByteArray::fromHex(f.value(i)); };
    auto changeNames = [&](int folder, NameChange change) {
        if (!model.isFolder(folder)) {
            model.error = "not a folder: " + QString::fromLatin1(line);
            return;
        }
        change.what = QString::fromLatin1(kind) + u' ' + QString::fromUtf8(change.name);
        if (change.node >= 0)
            model.nodes[size_t(change.node)].label = QString::fromUtf8(change.name);
        model.nodes[size_t(folder)].nameChanges.push_back(change);
    };
    if (kind == "mkdir" && f.size() == 4) {
        const int folder = model.node(number(1));
        changeNames(folder, {name(2), model.make(number(3), true), {}, {}});
    } else if (kind == "create" && f.size() == 4) {
        const int folder = model.node(number(1));
        changeNames(folder, {name(2), model.make(number(3), false), {}, {}});
    } else if (kind == "tmpfile" && f.size() == 2) {
        model.make(number(1), false);
    } else if (kind == "link" && f.size() == 4) {
        changeNames(model.node(number(1)), {name(2), model.node(number(3)), {}, {}});
    } else if (kind == "unlink" && f.size() == 3) {
        changeNames(model.node(number(1)), {name(2), -1, {}, {}});
    } else if (kind == "rename" && f.size() == 6) {
        const int from = model.node(number(1));
        const int to = model.node(number(3));
        const int moved = model.node(number(5));
        if (from == to) {
            changeNames(to, {name(4), moved, name(2), {}});
        } else {
            // Between folders: each folder's half is its own change.
            changeNames(from, {name(2), -1, {}, {}});
            changeNames(to, {name(4), moved, {}, {}});
        }
    } else if ((kind == "write" && f.size() == 5) || (kind == "truncate" && f.size() == 3)) {
        const int file = model.node(number(1));
        if (file < 0 || model.isFolder(file)) {
            model.error = "not a file: " + QString::fromLatin1(line);
            return;
        }
        ByteChange change;
        change.offset = qint64(number(2));
        change.truncate = kind == "truncate";
        if (!change.truncate) {
            const qint64 at = qint64(number(4));
            const qint64 length = qint64(number(3));
            if (at + length > data.size()) {
                model.error = "written bytes missing: " + QString::fromLatin1(line);
                return;
            }
            change.bytes = data.mid(at, length);
        }
        model.nodes[size_t(file)].byteChanges.push_back(change);
    } else if (kind == "fsync" && f.size() == 2) {
        const int n = model.node(number(1));
        if (n < 0)
            return;
        Node &node = model.nodes[size_t(n)];
        for (const NameChange &change : node.nameChanges)
            apply(node.names, change);
        node.nameChanges.clear();
        for (const ByteChange &change : node.byteChanges)
            apply(node.bytes, change);
        node.byteChanges.clear();
    } else if (model.error.isEmpty()) {
        model.error = "a call the replay does not know: " + QString::fromLatin1(line);
    }
}

// ---------------------------------------------------------------------------
// The states a crash may leave at one point.

// What became of one file's unsynced changes: the first `kept` of them made
// it, and the next one, when `torn`, only in part.
enum class Torn { No, Half, Zeros };
struct FileFate {
    size_t kept = 0;
    Torn torn = Torn::No;
};

struct Crash {
    std::map<int, quint64> names; // folder -> which of its changes made it (bit i: change i)
    std::map<int, FileFate> files;
};

// One choice per folder or file with something unsynced.
struct Choice {
    int node;
    bool folder;
    size_t changes;             // folders: how many
    std::vector<FileFate> fates; // files: the fates it may have
    quint64 count() const { return folder ? (changes >= 63 ? ~quint64(0) : quint64(1) << changes) : fates.size(); }
};

std::vector<FileFate> fatesOf(const Node &node)
{
    std::vector<FileFate> fates;
    for (size_t i = 0; i < node.byteChanges.size(); ++i) {
        fates.push_back({i, Torn::No});
        if (!node.byteChanges[i].truncate && node.byteChanges[i].bytes.size() > 1) {
            fates.push_back({i, Torn::Half});
            fates.push_back({i, Torn::Zeros});
        }
    }
    fates.push_back({node.byteChanges.size(), Torn::No});
    return fates;
}

QByteArray bytesOf(const Node &node, const FileFate &fate)
{
    QByteArray bytes = node.bytes;
    for (size_t i = 0; i < fate.kept; ++i)
        apply(bytes, node.byteChanges[i]);
    if (fate.torn != Torn::No && fate.kept < node.byteChanges.size()) {
        ByteChange change = node.byteChanges[fate.kept];
        if (fate.torn == Torn::Half)
            change.bytes.truncate(change.bytes.size() / 2);
        else
            change.bytes.fill('\0');
        apply(bytes, change);
    }
    return bytes;
}

// A laid-out state: each path below the root, its bytes and which file it
// is (names of one file are hard links of each other).
struct Entry {
    bool folder = false;
    QByteArray bytes;
    int node = -1;
};
using State = std::map<QString, Entry>;

void build(const Model &model, const Crash &crash, int folder, const QString &path, State &state, int depth)
{
    const Node &node = model.nodes[size_t(folder)];
    std::map<QByteArray, int> names = node.names;
    const auto chosen = crash.names.find(folder);
    for (size_t i = 0; i < node.nameChanges.size(); ++i) {
        if (chosen != crash.names.end() && (chosen->second >> i & 1))
            apply(names, node.nameChanges[i]);
    }
    for (const auto &[name, child] : names) {
        const QString childPath = path.isEmpty() ? QFile::decodeName(name) : path + u'/' + QFile::decodeName(name);
        Entry entry;
        entry.node = child;
        entry.folder = model.nodes[size_t(child)].folder;
        if (entry.folder) {
            state[childPath] = entry;
            if (depth < 8)
                build(model, crash, child, childPath, state, depth + 1);
            continue;
        }
        const auto fate = crash.files.find(child);
        entry.bytes = fate != crash.files.end() ? bytesOf(model.nodes[size_t(child)], fate->second)
                                                : model.nodes[size_t(child)].bytes;
        state[childPath] = entry;
    }
}

State build(const Model &model, const Crash &crash)
{
    State state;
    build(model, crash, model.root, QString(), state, 0);
    return state;
}

// Two states that hold the same, with the same names for one file, are one.
QByteArray signature(const State &state)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::map<int, int> firstSeen;
    for (const auto &[path, entry] : state) {
        hash.addData(path.toUtf8());
        hash.addData(entry.folder ? "/d" : "/f");
        if (!entry.folder) {
            const auto [it, added] = firstSeen.emplace(entry.node, int(firstSeen.size()));
            hash.addData(QByteArray::number(it->second) + ':');
            hash.addData(QCryptographicHash::hash(entry.bytes, QCryptographicHash::Sha1));
        }
    }
    return hash.result();
}

// Whether `path` is sure: the same in every state the model allows now.
// Its folders and their names are synced, and so are its bytes.
std::optional<QByteArray> sureBytes(const Model &model, const QString &path)
{
    int n = model.root;
    const QStringList parts = path.split(u'/');
    for (const QString &part : parts) {
        const Node &folder = model.nodes[size_t(n)];
        const QByteArray name = QFile::encodeName(part);
        for (const NameChange &change : folder.nameChanges) {
            if (change.name == name || change.from == name)
                return std::nullopt;
        }
        const auto found = folder.names.find(name);
        if (found == folder.names.end())
            return std::nullopt;
        n = found->second;
    }
    const Node &file = model.nodes[size_t(n)];
    if (file.folder || !file.byteChanges.empty())
        return std::nullopt;
    return file.bytes;
}

// A recorded call with its names readable.
QString describeCall(const QByteArray &line)
{
    QList<QByteArray> f = line.split(' ');
    const QByteArray &kind = f.value(0);
    QList<int> names;
    if (kind == "mkdir" || kind == "create" || kind == "link" || kind == "unlink")
        names << 2;
    else if (kind == "rename")
        names << 2 << 4;
    for (const int i : names)
        f[i] = '"' + QByteArray::fromHex(f.value(i)) + '"';
    return QString::fromUtf8(f.join(' '));
}

QString show(const QByteArray &bytes, const State &before, const State &after, const QString &path)
{
    const auto was = before.find(path);
    const auto now = after.find(path);
    if (was != before.end() && was->second.bytes == bytes)
        return QStringLiteral("its old bytes");
    if (now != after.end() && now->second.bytes == bytes)
        return QStringLiteral("its new bytes");
    if (bytes.isEmpty())
        return QStringLiteral("nothing (0 bytes)");
    if (bytes.count('\0') == bytes.size())
        return QStringLiteral("%1 zeros").arg(bytes.size());
    return QStringLiteral("%1 bytes starting \"%2\"")
        .arg(bytes.size())
        .arg(QString::fromLatin1(bytes.left(24)).replace(u'\n', u' ').trimmed());
}

// What every state a crash leaves must keep, from the disk before and after
// the recorded run.
struct Expected {
    State before;
    State after;
    // Each name that was there before or after: nothing else may be, but
    // a temporary.
    QSet<QString> known;
    // The saved copies, and with a backup the messenger's own files: each
    // must stay somewhere.
    QList<QByteArray> mustStay;
    bool backup = false;
};

bool isSavedCopy(const QString &path, const Entry &entry)
{
    return path.startsWith("Messenger/") && !entry.folder && !isTemporary(path.section(u'/', -1));
}

// The faults of one state. `sureOriginals`: the copies in Backup/Original
// that were sure at an earlier point.
QStringList check(const State &state, const Expected &expected, const std::map<QString, QByteArray> &sureOriginals)
{
    const State &before = expected.before;
    const State &after = expected.after;
    QStringList faults;
    for (const auto &[path, entry] : state) {
        if (path.startsWith("Messenger") && !expected.known.contains(path) && !isTemporary(path.section(u'/', -1)))
            faults << QStringLiteral("%1 is there, but neither before nor after the run").arg(path);
    }
    // Each file whole, its old bytes or its new ones; a folder there
    // before and after stays.
    for (const QString &path : expected.known) {
        if (!path.startsWith("Messenger/"))
            continue;
        const auto was = before.find(path);
        const auto will = after.find(path);
        const auto now = state.find(path);
        if ((was != before.end() && was->second.folder) || (will != after.end() && will->second.folder)) {
            if (now == state.end() && was != before.end() && will != after.end())
                faults << QStringLiteral("%1 is gone").arg(path);
            continue;
        }
        const bool asBefore = now == state.end() ? was == before.end()
                                                 : was != before.end() && was->second.bytes == now->second.bytes;
        const bool asAfter = now == state.end() ? will == after.end()
                                                : will != after.end() && will->second.bytes == now->second.bytes;
        if (!asBefore && !asAfter) {
            faults << QStringLiteral("%1 holds %2, neither its old bytes nor its new")
                          .arg(path, now == state.end() ? QStringLiteral("nothing: it is gone")
                                                        : show(now->second.bytes, before, after, path));
        }
    }
    // Backed up first: a messenger file that holds its new bytes has its
    // old ones in Backup or Backup/Original.
    if (expected.backup) {
        for (const QString &name : MessengerNames) {
            const QString path = "Messenger/" + name;
            const auto now = state.find(path);
            if (now == state.end() || now->second.bytes != after.at(path).bytes)
                continue;
            const QByteArray &old = before.at(path).bytes;
            const bool saved = std::any_of(state.begin(), state.end(), [&](const auto &entry) {
                return entry.first.startsWith("Messenger/Backup/") && isSavedCopy(entry.first, entry.second)
                    && entry.second.bytes == old;
            });
            if (!saved)
                faults << QStringLiteral("%1 is replaced, but its old bytes are not in Backup").arg(path);
        }
    }
    for (const QByteArray &bytes : expected.mustStay) {
        const bool there = std::any_of(state.begin(), state.end(), [&](const auto &entry) {
            return isSavedCopy(entry.first, entry.second) && entry.second.bytes == bytes;
        });
        if (!there) {
            faults << QStringLiteral("\"%1\" is lost")
                          .arg(QString::fromLatin1(bytes.left(24)).replace(u'\n', u' ').trimmed());
        }
    }
    // A copy in Backup/Original once sure stays.
    for (const auto &[path, bytes] : sureOriginals) {
        const auto now = state.find(path);
        if (now == state.end() || now->second.bytes != bytes) {
            faults << QStringLiteral("%1 was sure, but is now %2")
                          .arg(path, now == state.end() ? QStringLiteral("gone") : show(now->second.bytes, before, after, path));
        }
    }
    return faults;
}

// ---------------------------------------------------------------------------

struct Figures {
    int points = 0;
    int sampledPoints = 0; // points with more states than were built
    qint64 built = 0;
    int checked = 0;
    int runs = 0;
};

} // namespace

class TestPowerCut : public QObject
{
    Q_OBJECT

private slots:
    void everyCrashState_data();
    void everyCrashState();
    void cleanupTestCase();

private:
    Figures m_total;
    qint64 m_milliseconds = 0;
};

void TestPowerCut::everyCrashState_data()
{
    QTest::addColumn<int>("scenario");
    for (int s = 0; s < int(std::size(Scenarios)); ++s)
        QTest::newRow(Scenarios[s].name) << s;
}

void TestPowerCut::cleanupTestCase()
{
    qInfo("power cut, in all: %d points, %lld states built and checked, %d of them different, %d laid out and run "
          "again, %.1f s",
          m_total.points, m_total.built, m_total.checked, m_total.runs, m_milliseconds / 1000.0);
}

void TestPowerCut::everyCrashState()
{
    QFETCH(int, scenario);
    const Scenario &s = Scenarios[scenario];
    QElapsedTimer timer;
    timer.start();
    const quint32 seed = sampleSeed("TALTROVE_CRASH_SEED", 29u);
    const bool all = qgetenv("TALTROVE_CRASH_STATES") == "all";
    // Where a point allows more states than this, a sample of this many.
    const quint64 sampled = 40;
    QRandomGenerator random(seed + quint32(scenario));

    ScratchTree tree;
    QVERIFY(tree.isValid());
    const QString recorded = tree.path("recorded");
    QVERIFY(buildScenarioTree(recorded, s, Sizes));

    Model model;
    model.root = model.make(0, true);
    QVERIFY(scan(model, model.root, recorded));
    model.inodes.erase(0);
    {
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(recorded).constData(), &st) == 0);
        model.inodes[st.st_ino] = model.root;
    }
    const State before = build(model, Crash{});

    // The recorded run.
    const QString record = tree.path("record.txt");
    QProcess child;
    child.setProcessEnvironment(environment(recorded, record));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(TALTROVE_PROGRAM), scenarioArguments(s.work, recorded));
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());

    QFile recordFile(record);
    QFile dataFile(record + ".data");
    QVERIFY(recordFile.open(QIODevice::ReadOnly) && dataFile.open(QIODevice::ReadOnly));
    const QByteArray data = dataFile.readAll();
    QList<QByteArray> lines = recordFile.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QVERIFY2(!lines.isEmpty(), "nothing was recorded");

    // What the run left on the disk, read back: the model must end there.
    Model real;
    real.root = real.make(0, true);
    QVERIFY(scan(real, real.root, recorded));
    const State after = build(real, Crash{});

    Expected expected{before, after, {}, {}, s.work == Work::BackupAndInstall};
    for (const State *state : {&before, &after}) {
        for (const auto &[path, entry] : *state)
            expected.known.insert(path);
    }
    for (const auto &[path, entry] : before) {
        if (entry.folder || !path.startsWith("Messenger/"))
            continue;
        if (path.startsWith("Messenger/Backup/") || expected.backup)
            expected.mustStay << entry.bytes;
    }

    // Each kind of fault once, with the first state that showed it: a
    // missing sync shows in hundreds of states. Once there are this many
    // faults, no more states are run again.
    const int enough = 40;
    int faultCount = 0;
    QStringList kinds;
    QMap<QString, QString> firstOfKind;
    QMap<QString, int> timesOfKind;
    auto fault = [&](int point, const QString &what) {
        ++faultCount;
        const QString kind = what.left(what.indexOf(QStringLiteral(" [")));
        if (!firstOfKind.contains(kind)) {
            kinds << kind;
            firstOfKind[kind] = QStringLiteral("after call %1 (%2): %3")
                                    .arg(point)
                                    .arg(point == 0 ? QStringLiteral("none yet") : describeCall(lines[point - 1]))
                                    .arg(what);
        }
        ++timesOfKind[kind];
    };

    std::map<QString, QByteArray> sureOriginals; // once sure, for good
    QSet<QByteArray> seen;
    struct Laid {
        State state;
        int point;
        QString how;
    };
    std::vector<Laid> toRun;
    Figures figures;
    for (int point = 0; point <= lines.size(); ++point) {
        if (point > 0)
            replay(model, lines[point - 1], data);
        QVERIFY2(model.error.isEmpty(), qPrintable(QStringLiteral("call %1: %2").arg(point).arg(model.error)));
        ++figures.points;

        // A file without a name in any state (made unnamed, not yet
        // linked) is gone after a crash, whatever became of its bytes.
        std::vector<bool> named(model.nodes.size(), false);
        for (const Node &node : model.nodes) {
            for (const auto &[name, child] : node.names)
                named[size_t(child)] = true;
            for (const NameChange &change : node.nameChanges)
                if (change.node >= 0)
                    named[size_t(change.node)] = true;
        }
        std::vector<Choice> choices;
        for (size_t n = 0; n < model.nodes.size(); ++n) {
            const Node &node = model.nodes[n];
            if (node.folder && !node.nameChanges.empty())
                choices.push_back({int(n), true, node.nameChanges.size(), {}});
            else if (!node.folder && !node.byteChanges.empty() && named[n])
                choices.push_back({int(n), false, 0, fatesOf(node)});
        }
        quint64 total = 1;
        for (const Choice &choice : choices)
            total = choice.count() > ~quint64(0) / total ? ~quint64(0) : total * choice.count();
        const bool every = all || total <= sampled;
        const quint64 count = every ? total : sampled;
        if (!every)
            ++figures.sampledPoints;
        for (quint64 k = 0; k < count; ++k) {
            // In turn through all of them, or at random; the first and last
            // drawn are nothing unsynced and all of it.
            Crash crash;
            QStringList how;
            quint64 rest = k;
            for (const Choice &choice : choices) {
                quint64 pick;
                if (every) {
                    pick = rest % choice.count();
                    rest /= choice.count();
                } else if (k == 0) {
                    pick = 0;
                } else if (k == 1) {
                    pick = choice.count() - 1;
                } else {
                    pick = choice.count() == ~quint64(0) ? random.generate64() : random.generate64() % choice.count();
                }
                if (choice.folder) {
                    crash.names[choice.node] = pick;
                    const Node &node = model.nodes[size_t(choice.node)];
                    for (size_t i = 0; i < node.nameChanges.size(); ++i)
                        how << (pick >> i & 1 ? "made it: " : "lost: ") + node.nameChanges[i].what;
                } else {
                    const FileFate fate = choice.fates[size_t(pick)];
                    crash.files[choice.node] = fate;
                    how << QStringLiteral("%1: %2 of %3 writes%4")
                               .arg(model.nodes[size_t(choice.node)].label)
                               .arg(fate.kept)
                               .arg(model.nodes[size_t(choice.node)].byteChanges.size())
                               .arg(fate.torn == Torn::Half ? ", the next cut short"
                                    : fate.torn == Torn::Zeros ? ", the next as zeros" : "");
                }
            }
            ++figures.built;
            const State state = build(model, crash);
            const QByteArray key = signature(state);
            const bool fresh = !seen.contains(key);
            const QString where = how.isEmpty() ? QStringLiteral("all synced") : how.join(QStringLiteral("; "));

            for (const QString &what : check(state, expected, sureOriginals))
                fault(point, what + QStringLiteral(" [%1]").arg(where));
            if (fresh) {
                seen.insert(key);
                toRun.push_back({state, point, where});
            }
        }
        for (const auto &[path, entry] : after) {
            if (path.startsWith("Messenger/Backup/Original/") && !entry.folder)
                if (const auto sure = sureBytes(model, path))
                    sureOriginals.emplace(path, *sure);
        }
    }

    // The record ends where the run did, and all of it is sure: the run
    // said it was done.
    const State end = build(model, Crash{});
    State all_;
    {
        Crash everything;
        for (size_t n = 0; n < model.nodes.size(); ++n) {
            const Node &node = model.nodes[n];
            if (node.folder)
                everything.names[int(n)] = ~quint64(0);
            else
                everything.files[int(n)] = {node.byteChanges.size(), Torn::No};
        }
        all_ = build(model, everything);
    }
    auto sameTree = [](const State &a, const State &b) {
        if (a.size() != b.size())
            return false;
        for (const auto &[path, entry] : a) {
            const auto other = b.find(path);
            if (other == b.end() || other->second.folder != entry.folder || other->second.bytes != entry.bytes)
                return false;
        }
        return true;
    };
    QVERIFY2(sameTree(all_, after), "the record does not end where the run did: a call was not recorded");
    if (!sameTree(end, after))
        fault(lines.size(), QStringLiteral("the run ended with changes not yet sure"));

    // The next run on each state: it removes the temporaries and ends where
    // the recorded run did.
    const int parallel = qMax(2, QThread::idealThreadCount());
    struct Running {
        size_t index;
        QString root;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Running> running;
    size_t next = 0;
    while ((next < toRun.size() && faultCount < enough) || !running.empty()) {
        while (int(running.size()) < parallel && next < toRun.size() && faultCount < enough) {
            Running run{next, tree.path(QStringLiteral("state%1").arg(next)), nullptr};
            const Laid &laid = toRun[next++];
            bool laidOut = QDir().mkpath(run.root);
            std::map<int, QString> firstPath;
            for (const auto &[path, entry] : laid.state) {
                const QString target = run.root + u'/' + path;
                if (entry.folder) {
                    laidOut = QDir().mkpath(target) && laidOut;
                    continue;
                }
                const auto [first, added] = firstPath.emplace(entry.node, target);
                if (added)
                    laidOut = writeFile(target, entry.bytes) && laidOut;
                else
                    laidOut = ::link(QFile::encodeName(first->second).constData(), QFile::encodeName(target).constData()) == 0 && laidOut;
            }
            QVERIFY2(laidOut, qPrintable("could not lay out " + run.root));
            run.process = std::make_unique<QProcess>();
            run.process->setProcessEnvironment(environment(run.root, {}));
            run.process->setProcessChannelMode(QProcess::MergedChannels);
            run.process->start(QStringLiteral(TALTROVE_PROGRAM), scenarioArguments(s.work, run.root));
            ++figures.runs;
            running.push_back(std::move(run));
        }
        for (size_t r = 0; r < running.size(); ++r) {
            Running &run = running[r];
            if (!run.process->waitForFinished(5))
                continue;
            const Laid &laid = toRun[run.index];
            QString output = QString::fromLocal8Bit(run.process->readAll()).trimmed();
            if (run.process->exitStatus() != QProcess::NormalExit || run.process->exitCode() != 0) {
                fault(laid.point, QStringLiteral("the next run failed [%1]:\n  %2").arg(laid.how, output.replace(u'\n', "\n  ")));
            } else {
                Model again;
                again.root = again.make(0, true);
                if (!scan(again, again.root, run.root)) {
                    fault(laid.point, QStringLiteral("the next run's folder cannot be read [%1]").arg(laid.how));
                } else {
                    const State left = build(again, Crash{});
                    for (const auto &[path, entry] : left) {
                        if (isTemporary(path.section(u'/', -1)))
                            fault(laid.point, QStringLiteral("the next run left %1 [%2]").arg(path, laid.how));
                    }
                    if (!sameTree(left, after)) {
                        QStringList differ;
                        for (const State *state : {&left, &after}) {
                            for (const auto &[path, entry] : *state) {
                                const auto a = left.find(path);
                                const auto b = after.find(path);
                                if ((a == left.end() || b == after.end() || a->second.bytes != b->second.bytes)
                                    && !differ.contains(path))
                                    differ << path;
                            }
                        }
                        fault(laid.point, QStringLiteral("the next run did not end as the first did (%1) [%2]")
                                              .arg(differ.join(u' '), laid.how));
                    }
                }
            }
            QDir(run.root).removeRecursively();
            running.erase(running.begin() + qsizetype(r--));
        }
    }
    figures.checked = int(toRun.size());
    figures.runs = int(next);

    const qint64 milliseconds = timer.elapsed();
    qInfo("power cut, %s: %d calls recorded, %d points, %lld states built and checked, %d of them different, "
          "%d laid out and run again, %.1f s; %d points sampled (seed %u), all states at the others",
          s.name, int(lines.size()), figures.points, figures.built, figures.checked, figures.runs,
          milliseconds / 1000.0, figures.sampledPoints, seed);
    m_total.points += figures.points;
    m_total.built += figures.built;
    m_total.checked += figures.checked;
    m_total.runs += figures.runs;
    m_milliseconds += milliseconds;
    if (faultCount > 0) {
        QStringList shown;
        for (const QString &kind : std::as_const(kinds))
            shown << QStringLiteral("%1 times, first %2").arg(timesOfKind[kind]).arg(firstOfKind[kind]);
        QFAIL(qPrintable(QStringLiteral("%1 faults in the states a power cut may leave (seed %2), each kind once:\n%3")
                             .arg(faultCount)
                             .arg(seed)
                             .arg(shown.join(u'\n'))));
    }
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_power_cut.moc"
