#pragma once

// The runs of the real program that the fault-injection and power-cut
// tests put through their faults: a messenger's folder with its files in
// the letter cases Windows programs leave, a skin beside it, maybe earlier
// copies in Backup and Backup/Original, and the command line of a backup
// and install, an install or a restore. Each test names its own scenarios
// and sizes; what a scenario is, and how it is laid out, is here.

#include "files.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

namespace taltrove::testing {

// The messenger's own files in other letter cases: the program must find
// and replace these, never add a second.
inline const QStringList MessengerNames{"LVBack.gif", "NewEmail.WAV", "online.wav", "type.wav"};
// The copies in Backup, under names of their own case; type.wav has none.
inline const QStringList SavedNames{"LVBACK.GIF", "newemail.wav", "Online.Wav"};
// The first copies in Backup/Original; only two items have one.
inline const QStringList FirstNames{"lvback.gif", "NEWEMAIL.WAV"};

enum class Work { BackupAndInstall, Install, Restore, RestoreOriginals };

struct Scenario {
    const char *name;
    Work work;
    bool earlierCopies; // Backup holds copies before the run
    bool firstCopies;   // and Backup/Original too
};

// How large each item's files are: the background and the first sound;
// each further sound 100 bytes more.
struct ContentSizes {
    int background;
    int sound;
};

// Contents of one item, distinct for every item and generation
// ("original", "skin", "saved", "first").
inline QByteArray scenarioContent(const char *generation, int item, ContentSizes sizes)
{
    QByteArray data = QByteArray(generation) + ' ' + SkinFileNames[item].toLatin1() + '\n';
    const int size = item == 0 ? sizes.background : sizes.sound + 100 * item;
    while (data.size() < size)
        data += data.left(size - data.size());
    return data;
}

// Lays the scenario out under `root`: Messenger (and its Backup) and skin.
inline bool buildScenarioTree(const QString &root, const Scenario &scenario, ContentSizes sizes)
{
    bool built = QDir().mkpath(root + "/Messenger") && QDir().mkpath(root + "/skin");
    for (int i = 0; i < SkinFileNames.size(); ++i) {
        built = writeFile(root + "/Messenger/" + MessengerNames[i], scenarioContent("original", i, sizes)) && built;
        built = writeFile(root + "/skin/" + SkinFileNames[i], scenarioContent("skin", i, sizes)) && built;
    }
    if (scenario.earlierCopies) {
        built = QDir().mkpath(root + "/Messenger/Backup") && built;
        for (int i = 0; i < SavedNames.size(); ++i)
            built = writeFile(root + "/Messenger/Backup/" + SavedNames[i], scenarioContent("saved", i, sizes)) && built;
    }
    if (scenario.firstCopies) {
        built = QDir().mkpath(root + "/Messenger/Backup/Original") && built;
        for (int i = 0; i < FirstNames.size(); ++i)
            built = writeFile(root + "/Messenger/Backup/Original/" + FirstNames[i], scenarioContent("first", i, sizes))
                && built;
    }
    return built;
}

// The program's command line for the work, on the tree under `root`.
inline QStringList scenarioArguments(Work work, const QString &root)
{
    QStringList list{"--directory", root + "/Messenger"};
    if (work == Work::Restore)
        return list << "--restore";
    if (work == Work::RestoreOriginals)
        return list << "--restore" << "--original";
    if (work == Work::BackupAndInstall)
        list << "--backup";
    const QStringList options{"--background", "--new-email", "--buddy-online", "--instant-message"};
    for (int i = 0; i < SkinFileNames.size(); ++i)
        list << options[i] << root + "/skin/" + SkinFileNames[i];
    return list;
}

// The seed a sample is drawn with: the environment's `variable` when set,
// so that a failure can be run again, else `fixed`.
inline quint32 sampleSeed(const char *variable, quint32 fixed)
{
    return qEnvironmentVariableIsSet(variable) ? quint32(qEnvironmentVariableIntValue(variable)) : fixed;
}

} // namespace taltrove::testing
