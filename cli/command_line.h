#pragma once

#include "skin_item.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace taltrove::cli {

// What the arguments ask for.
struct Request {
    enum class Action {
        Wizard,     // no unattended work asked for: the wizard starts
        Help,       // print `text` on standard output, exit 0
        Version,    // likewise
        Install,    // install `sources` into `directory`, after a backup if `backup`
        Restore,    // put the files saved in directory\Backup back
        UsageError, // print `text` on standard error, exit 2, touch nothing
    };
    Action action = Action::Wizard;
    QString directory; // the messenger's folder, as the Directory page's text
    bool directoryGiven = false; // by --directory: the wizard starts with it too
    std::array<QString, installer::SkinItemCount> sources; // as the Setup page's fields
    bool backup = false;
    bool original = false; // with Restore: from directory\Backup\Original first
    QString text;

    // --skin DIR: the folder the files not named by their own option are
    // found in (fillFromSkin), and which item was named by its own option.
    std::optional<QString> skin;
    std::array<bool, installer::SkinItemCount> sourceGiven{};
    // Why the folder gave an item the file it did, or none, where the
    // matching had a choice (the matching's reasons); empty elsewhere.
    std::array<QString, installer::SkinItemCount> skinWhy;
};

// Reads the program's arguments (the first is the program itself). Reads
// nothing else: no file is looked at, no Qt application is needed.
Request parseArguments(const QStringList &arguments);

// The text the wizard's Directory page starts with: what --directory gave,
// when the arguments start the wizard; nothing otherwise.
std::optional<QString> wizardDirectory(const QStringList &arguments);

// Fills each source not named by its own option from the --skin folder,
// by the rule the Setup page uses for a dropped folder. False, with the
// reason in `request.text`, when the folder gives no file at all. Reads
// the folder's names, nothing else.
bool fillFromSkin(Request &request);

// Makes sure descriptors 0, 1 and 2 are taken, by /dev/null opened so that
// reading or writing it fails where the caller left one closed; run() does
// it first of all.
void holdStandardDescriptors();

// Decides between the command line and the wizard. Returns the exit status
// when the command line handled the arguments (help, version, a usage
// error, an install or a restore); nothing when the wizard is to start.
// Creates no QApplication and loads no platform plugin.
std::optional<int> run(int argc, char **argv);

} // namespace taltrove::cli
