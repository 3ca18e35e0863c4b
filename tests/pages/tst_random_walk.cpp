// Random walks through the whole wizard: presses, keys, closes and form
// edits on whatever windows are on screen, each step checked against a small
// model of where it should lead. The model is kept apart from the pages on
// purpose: it knows the page graph, the life of the windows, the Tab orders
// and what the Setup and Install pages' Next buttons do, to the files too
// (the backup, the copies kept in Backup/Original, the install), and
// nothing else.
//
// The walk is seeded: TALTROVE_WALK_SEED picks another walk and
// TALTROVE_WALK_STEPS a longer or shorter one. A failure names the seed, the
// step and the actions that led there, written as Wizard::run() steps
// ("addir:dclick:<folder>" is a double-click in the dialog's folder list).
#include "mouse.h"
#include "change_directory.h"
#include "dir_list.h"
#include "forms.h"
#include "install.h"
#include "page.h"
#include "scratch_tree.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace taltrove;
using testing::Wizard;

namespace {

// What the install makes of a Setup field and of the Directory page's text.
enum class Source { Empty, Chosen, Missing };    // nothing, a file that is there, anything else
// A folder that is there, one that is not, no path at all, no text at all.
enum class Folder { Usable, Missing, Unmapped, None };

// ---------------------------------------------------------------------------
// Where the walk's files live: nothing outside one temporary folder is ever
// read or written, whatever directory text the walk leaves on the Directory
// page.

class Scene : public testing::ScratchTree
{
public:
    Scene()
    {
        // On Linux a Wine prefix of our own, so that the preset
        // "C:\Program Files\Messenger" names a folder in here too.
        mapDriveC().folders({"drive_c/Program Files/Messenger", "Messenger", "picked/inner", "skin"});
        file("skin/back.gif", "GIF89a").file("skin/chime.wav", "RIFF");
        // The Change Directory dialog starts in the working directory.
        enter(dialogStart());
    }

#ifdef Q_OS_WIN
    // On Windows the preset and the letter with no drive name real places,
    // which the walk would write into if they were there.
    bool isValid() const
    {
        return ScratchTree::isValid() && !QFileInfo::exists(presetDirectory())
            && !QFileInfo::exists(unmappedDirectory());
    }
#endif

    // Setup page fields.
    QStringList chosenFiles() const { return {path("skin/back.gif"), path("skin/chime.wav")}; }
    QString missingFile() const { return path("skin/no such chime.wav"); }

    // Directory page texts.
    static QString presetDirectory() { return QStringLiteral("C:\\Program Files\\Messenger"); }
    QString messengerDirectory() const { return QDir::toNativeSeparators(path("Messenger")); }
    QString missingDirectory() const { return QDir::toNativeSeparators(path("gone")); }
    // A drive letter the prefix does not map: no path can be built from it.
    static QString unmappedDirectory() { return QStringLiteral("Q:\\Messenger"); }

    // What a chosen file holds; empty for any other text.
    QByteArray contentOf(const QString &text) const
    {
        const qsizetype at = chosenFiles().indexOf(text);
        return at == 0 ? QByteArray("GIF89a") : at == 1 ? QByteArray("RIFF") : QByteArray();
    }

    // The folders a usable directory text can name, below the root.
    QStringList messengerFolders() const
    {
        return {"drive_c/Program Files/Messenger", "Messenger", dialogStart(), dialogInner()};
    }
    // Which of them a usable text names.
    QString folderNamed(const QString &text) const
    {
#ifndef Q_OS_WIN
        if (text == presetDirectory())
            return messengerFolders().at(0);
#endif
        if (text == messengerDirectory())
            return messengerFolders().at(1);
        return names(text, dialogStart()) ? dialogStart() : dialogInner();
    }

    // What a Setup field or the directory text amounts to for the install.
    Source sourceOf(const QString &text) const
    {
        if (text.isEmpty())
            return Source::Empty;
        return chosenFiles().contains(text) ? Source::Chosen : Source::Missing;
    }
    Folder folderOf(const QString &text) const
    {
        if (text.trimmed().isEmpty())
            return Folder::None;
#ifdef Q_OS_WIN
        // Windows reaches every drive letter itself: the preset and a letter
        // with no drive are folders that are not there.
        if (text == messengerDirectory() || isDialogFolder(text))
            return Folder::Usable;
        return Folder::Missing;
#else
        if (text.startsWith(unmappedDirectory().left(2)))
            return Folder::Unmapped;
        if (text == presetDirectory() || text == messengerDirectory() || isDialogFolder(text))
            return Folder::Usable;
        return Folder::Missing;
#endif
    }

    // The dialog's folders: it opens in "picked", which holds "inner".
    static QString dialogStart() { return QStringLiteral("picked"); }
    static QString dialogInner() { return QStringLiteral("picked/inner"); }
    // Whether a directory text names this folder of ours; the dialog writes
    // folders in its own spelling.
    bool names(const QString &text, const QString &relative) const
    {
        const QFileInfo info(text);
        return info.isAbsolute() && info.canonicalFilePath() == QFileInfo(path(relative)).canonicalFilePath();
    }

private:
    bool isDialogFolder(const QString &text) const
    {
        return names(text, dialogStart()) || names(text, dialogInner());
    }
};

// ---------------------------------------------------------------------------
// The model.

enum class Told { NothingToInstall, BackupFailed, InstallFailed };

const QString Welcome = forms::Welcome;
const QString Information = forms::Information;
const QString Directory = forms::Directory;
const QString Setup = forms::Setup;
const QString Install = forms::Install;
const QString Done = forms::Done;
const QString Dialog = forms::ChangeDirectory;

const QStringList AllForms{Welcome, Information, Directory, Dialog, Setup, Install, Done};

bool isWizardPage(const QString &form)
{
    return form != Dialog;
}

// Controls that take the focus, in Tab order; the first one has the focus
// when the window is created. Disabled buttons are left out.
const QStringList &tabOrder(const QString &form)
{
    static const std::map<QString, QStringList> orders{
        {Welcome, {"Command2", "Command3"}},
        {Information, {"Text1", "Command3", "Command2", "Command1"}},
        {Directory, {"Command3", "Command2", "Command1", "Text1", "Command4"}},
        {Setup,
         {"Command1", "Command2", "Command3", "Command4", "Text1", "Text2", "Command5", "Text3", "Command6",
          "Text4", "Command7", "Check1"}},
        {Install, {"Command3", "Command2", "Command1"}},
        {Done, {"Command1", "Command3"}},
        {Dialog, {"Command2", "Command1", "Dir1", "Drive1"}},
    };
    return orders.at(form);
}

QStringList buttonsOf(const QString &form)
{
    if (form == Dialog)
        return {"Command1", "Command2"};
    QStringList buttons{"Command1", "Command2", "Command3"};
    if (form == Directory)
        buttons << "Command4";
    if (form == Setup)
        buttons << "Command4" << "Command5" << "Command6" << "Command7";
    return buttons;
}

bool isEnabled(const QString &form, const QString &button)
{
    return !(form == Welcome && button == "Command1") && !(form == Done && button == "Command2");
}

bool isButton(const QString &control)
{
    return control.startsWith("Command");
}

// Setup page: Text1..Text4 and Command4..Command7 belong to items 0..3.
int itemOfField(const QString &control)
{
    return control.mid(4).toInt() - 1;
}
int itemOfBrowse(const QString &control)
{
    return control.mid(7).toInt() - 4;
}

// One user action on one window.
struct Action {
    enum Kind { Click, Close, Key, Set, Open };
    Kind kind = Click;
    QString form;
    QString what; // button name, key sequence, "Control=value" or a folder of the dialog's list
    // What the open-file dialog answers if this action opens it; empty: cancel.
    std::optional<QString> fileAnswer;

    QString step() const
    {
        switch (kind) {
        case Click:
            return form + ":" + what;
        case Close:
            return form + ":close";
        case Key:
            return form + ":key:" + what;
        case Set:
            return form + ":set:" + what;
        case Open:
            return form + ":dclick:" + what; // a double-click on a folder of the list
        }
        return {};
    }
};

// What the messenger's files, their copies in Backup and those kept in
// Backup/Original hold in each folder the walk can install into: a chosen
// file's content, or nothing. It outlives a walk, as the files do.
struct Disk {
    struct Files {
        std::array<QByteArray, 4> messenger, backup, original;
    };
    std::map<QString, Files> folders;
    int kept = 0; // copies kept in Original so far

    // The backup: each file there is saved unless it already holds its
    // chosen file; a copy in Backup about to be replaced by another content
    // is kept in Original first, unless Original has one of that name.
    void backUp(const QString &folder, const std::array<QByteArray, 4> &chosen)
    {
        Files &files = folders[folder];
        for (int i = 0; i < 4; ++i) {
            const QByteArray &current = files.messenger[i];
            if (current.isEmpty() || current == chosen[i])
                continue;
            if (!files.backup[i].isEmpty() && files.backup[i] != current && files.original[i].isEmpty()) {
                files.original[i] = files.backup[i];
                ++kept;
            }
            files.backup[i] = current;
        }
    }
};

class Model
{
public:
    std::set<QString> loaded;
    std::set<QString> visible;
    std::map<QString, QString> focus;
    bool ended = false;
    bool installDone = false;

    // Contents of the windows that the walk can change and the pages read.
    Folder folder = Folder::Usable;
    // The exact text, while the walk knows it: not after a key typed into it.
    std::optional<QString> folderText;
    // The folder open in the dialog's list, under the scene's folder.
    QString dialogFolder;
    // Tab into a text box selects its text, so a key typed next replaces it.
    bool folderSelected = false;
    std::array<Source, 4> sources{};
    std::array<QByteArray, 4> sourceContents{}; // what a Chosen field's file holds
    bool backup = false;
    Source remembered = Source::Empty; // the open-file dialog's last file name
    QByteArray rememberedContent;
    Disk disk;
    // The Install page's prompt: before an install, after one that copied
    // every chosen file, after one that did not.
    QString installPrompt = "Press Next to install...";

    QList<Told> told;     // every message box so far
    int fileDialogs = 0;  // every open-file dialog so far

    Model(const Scene &scene, const Disk &files)
        : disk(files)
        , scene_(&scene)
    {
        show(Welcome);
    }

    void apply(const Action &action)
    {
        switch (action.kind) {
        case Action::Click:
            press(action.form, action.what, action.fileAnswer);
            break;
        case Action::Close:
            close(action.form);
            break;
        case Action::Key:
            key(action.form, action.what, action.fileAnswer);
            break;
        case Action::Open:
            // A double-click opens the folder and puts the focus in the list.
            dialogFolder = action.what == ".." ? Scene::dialogStart() : Scene::dialogInner();
            focus[Dialog] = "Dir1";
            break;
        case Action::Set: {
            const qsizetype eq = action.what.indexOf('=');
            const QString control = action.what.left(eq);
            const QString value = action.what.mid(eq + 1);
            if (action.form == Directory) {
                folder = scene_->folderOf(value);
                folderText = value;
                folderSelected = false;
            }
            else if (control == "Check1")
                backup = value == "1";
            else
                setSource(itemOfField(control), scene_->sourceOf(value), scene_->contentOf(value));
            break;
        }
        }
    }

    // Whether typing Enter or Space here is an action the model can follow:
    // the drive and folder lists of the dialog act on keys of their own.
    bool canType(const QString &form, const QString &keyText) const
    {
        const QString &f = focus.at(form);
        if (f == "Dir1" || f == "Drive1")
            return keyText == "Tab" || keyText == "Esc";
        return true;
    }

private:
    const Scene *scene_;

    void setSource(int item, Source source, const QByteArray &content)
    {
        sources[item] = source;
        sourceContents[item] = source == Source::Chosen ? content : QByteArray();
    }

    void load(const QString &form)
    {
        if (loaded.count(form))
            return;
        loaded.insert(form);
        focus[form] = tabOrder(form).first();
        // A new window comes with its controls' starting values.
        if (form == Directory) {
            folder = scene_->folderOf(Scene::presetDirectory());
            folderText = Scene::presetDirectory();
            folderSelected = false;
        } else if (form == Dialog) {
            // The lists start in the working directory.
            dialogFolder = Scene::dialogStart();
        } else if (form == Setup) {
            sources = {};
            sourceContents = {};
            backup = false;
            remembered = Source::Empty;
            rememberedContent.clear();
        } else if (form == Install) {
            installPrompt = "Press Next to install...";
        }
    }

    void show(const QString &form)
    {
        if (ended)
            return;
        load(form);
        // A window coming on screen gives its focused control a focus-in as
        // if tabbed to, so a text box there has its text selected again.
        if (!visible.count(form) && form == Directory && focus.at(form) == "Text1")
            folderSelected = true;
        visible.insert(form);
    }

    void hide(const QString &form) { visible.erase(form); }

    void unload(const QString &form)
    {
        loaded.erase(form);
        visible.erase(form);
        focus.erase(form);
    }

    void showThenHide(const QString &self, const QString &to)
    {
        show(to);
        hide(self);
    }

    void end()
    {
        ended = true;
        visible.clear();
    }

    void close(const QString &form)
    {
        if (form == Welcome)
            end();
        else if (form != Dialog)
            showThenHide(form, Welcome);
        unload(form);
    }

    void press(const QString &form, const QString &button, const std::optional<QString> &fileAnswer)
    {
        if (ended || !isEnabled(form, button))
            return;
        if (form == Welcome) {
            if (button == "Command2") {
                hide(Welcome);
                show(Information);
            } else if (button == "Command3") {
                end();
            }
        } else if (form == Information) {
            showThenHide(form, button == "Command2" ? Directory : Welcome);
        } else if (form == Directory) {
            if (button == "Command1")
                showThenHide(form, Information);
            else if (button == "Command2")
                showThenHide(form, Setup);
            else if (button == "Command3")
                showThenHide(form, Welcome);
            else
                show(Dialog);
        } else if (form == Setup) {
            if (button == "Command1")
                showThenHide(form, Directory);
            else if (button == "Command2")
                setupNext();
            else if (button == "Command3")
                showThenHide(form, Welcome);
            else
                browse(itemOfBrowse(button), fileAnswer);
        } else if (form == Install) {
            if (button == "Command1")
                showThenHide(form, Setup);
            else if (button == "Command2")
                installNext();
            else
                showThenHide(form, Welcome);
        } else if (form == Done) {
            if (button == "Command1")
                show(Directory);
            else
                end();
        } else if (form == Dialog) {
            if (button == "Command1") {
                // OK writes the folder open in the list into the Directory
                // page, building that page's window (hidden) if it was closed.
                load(Directory);
                folder = Folder::Usable;
                folderText = scene_->path(dialogFolder);
                folderSelected = false;
                hide(Dialog);
            } else {
                unload(Dialog);
            }
        }
    }

    void browse(int item, const std::optional<QString> &fileAnswer)
    {
        ++fileDialogs;
        // A cancelled dialog still fills the field, with the last name picked.
        if (fileAnswer) {
            remembered = scene_->sourceOf(*fileAnswer);
            rememberedContent = scene_->contentOf(*fileAnswer);
        }
        setSource(item, remembered, rememberedContent);
    }

    void setupNext()
    {
        if (std::all_of(sources.begin(), sources.end(), [](Source s) { return s == Source::Empty; })) {
            told << Told::NothingToInstall;
            return;
        }
        if (backup) {
            // The backup reads the Directory page's text, building that
            // page's window (hidden) if it was closed.
            load(Directory);
            // The program stops before the install only when a file it is
            // about to replace is there and could not be saved. A folder
            // that is missing, or cannot be (no path can be built from the
            // text), holds nothing to save, so the walk never stops here.
            if (folder == Folder::Usable)
                disk.backUp(scene_->folderNamed(*folderText), sourceContents);
            // A text that names no folder fails every step, and a file is
            // always about to be replaced here: the backup stops the walk.
            if (folder == Folder::None) {
                told << Told::BackupFailed;
                return;
            }
        }
        showThenHide(Setup, Install);
    }

    void installNext()
    {
        if (installDone) {
            showThenHide(Install, Done);
            return;
        }
        // The install reads the other pages' controls, building their
        // windows (hidden) if they were closed.
        load(Directory);
        load(Setup);
        bool failed = false;
        for (Source s : sources) {
            if (s == Source::Missing || (s == Source::Chosen && folder != Folder::Usable))
                failed = true;
        }
        if (folder == Folder::Usable) {
            Disk::Files &files = disk.folders[scene_->folderNamed(*folderText)];
            for (int i = 0; i < 4; ++i) {
                if (sources[i] == Source::Chosen)
                    files.messenger[i] = sourceContents[i];
            }
        }
        // Only an install that copied every chosen file is done; after a
        // failure Next tries again.
        if (failed)
            told << Told::InstallFailed;
        installDone = !failed;
        installPrompt = failed ? "Press Next to try again" : "Press Next to continue";
    }

    void key(const QString &form, const QString &keyText, const std::optional<QString> &fileAnswer)
    {
        if (ended)
            return;
        const QString focused = focus.at(form);
        if (keyText == "Tab") {
            const QStringList &order = tabOrder(form);
            focus[form] = order.at((order.indexOf(focused) + 1) % order.size());
            if (form == Directory)
                folderSelected = focus[form] == "Text1";
        } else if (keyText == "Return") {
            if (isButton(focused))
                press(form, focused, fileAnswer);
            else if (isWizardPage(form))
                press(form, "Command2", fileAnswer); // the default button
        } else if (keyText == "Space") {
            if (isButton(focused)) {
                press(form, focused, fileAnswer);
            } else if (focused == "Check1") {
                backup = !backup;
            } else if (form == Setup) {
                // A blank typed into a field: no file has that name.
                setSource(itemOfField(focused), Source::Missing, {});
            } else if (form == Directory) {
                // Typed over the selected text, or after the last letter:
                // a text of blanks alone names no folder.
                if (folderSelected || folder == Folder::None)
                    folder = Folder::None;
                else if (folder != Folder::Unmapped)
                    folder = Folder::Missing;
                folderText.reset();
                folderSelected = false;
            }
        } else if (keyText.startsWith("Alt+")) {
            if (!isWizardPage(form))
                return;
            const QString button = keyText == "Alt+B" ? "Command1" : keyText == "Alt+N" ? "Command2" : "Command3";
            if (!isEnabled(form, button))
                return;
            // An access key clicks its button and leaves the focus where it was.
            press(form, button, fileAnswer);
        }
        // Esc: no window has a cancel button.
    }
};

QString join(const std::set<QString> &names)
{
    return QStringList(names.begin(), names.end()).join(',');
}

QString describe(Told told)
{
    switch (told) {
    case Told::NothingToInstall:
        return "nothing to install";
    case Told::BackupFailed:
        return "backup failed";
    case Told::InstallFailed:
        return "install failed";
    }
    return {};
}

// ---------------------------------------------------------------------------
// The walker.

// How a walk leans: towards the end of the program, and towards Next.
struct Style {
    double endBias = 1;
    double forward = 1;
};

class Walker
{
public:
    Walker(const Scene &scene, quint64 seed)
        : scene_(scene)
        , random_(seed)
    {
    }

    quint64 below(quint64 n) { return random_() % n; }
    double unit() { return double(random_() >> 11) * 0x1.0p-53; }

    // Every action open to the user right now, with its weight.
    std::vector<std::pair<Action, double>> candidates(const Model &model, const Style &style)
    {
        std::vector<std::pair<Action, double>> all;
        const std::optional<QString> answer = fileAnswer();
        auto add = [&](Action::Kind kind, const QString &form, const QString &what, double weight) {
            Action action{kind, form, what, answer};
            Model next = model;
            next.apply(action);
            // Ending the program ends the walk: make it rarer, or walks stay
            // near the Welcome page.
            all.emplace_back(action, next.ended ? weight * style.endBias : weight);
        };
        for (const QString &form : model.visible) {
            for (const QString &button : buttonsOf(form)) {
                const double weight = form == Dialog ? 1.5
                    : button == "Command1"           ? 2.0
                    : button == "Command2"           ? 2.5 * style.forward
                    : button == "Command3"           ? 1.5
                                                     : 0.8; // the "..." buttons
                add(Action::Click, form, button, weight);
            }
            add(Action::Close, form, {}, 1.0);
            for (const QString &keyText : QStringList{"Tab", "Return", "Space", "Esc"}) {
                if (model.canType(form, keyText))
                    add(Action::Key, form, keyText, keyText == "Esc" ? 0.3 : 1.0);
            }
            // Access keys click a tenth of a second later, which the walk waits
            // for: keep them rarer than the rest.
            if (model.canType(form, "Alt")) {
                for (const QString &keyText : QStringList{"Alt+B", "Alt+N", "Alt+X"})
                    add(Action::Key, form, keyText, 0.12);
            }
            if (form == Setup) {
                for (const QString &field : QStringList{"Text1", "Text2", "Text3", "Text4"})
                    add(Action::Set, form, field + "=" + sourceText(), 1.2);
                add(Action::Set, form, QString("Check1=") + (below(2) ? "1" : "0"), 1.0);
            }
            if (form == Directory)
                add(Action::Set, form, "Text1=" + directoryText(), 0.8);
            if (form == Dialog)
                add(Action::Open, form, model.dialogFolder == Scene::dialogStart() ? "inner" : "..", 1.0);
        }
        return all;
    }

    Action pick(const std::vector<std::pair<Action, double>> &all)
    {
        double total = 0;
        for (const auto &[action, weight] : all)
            total += weight;
        double at = unit() * total;
        for (const auto &[action, weight] : all) {
            if (at < weight)
                return action;
            at -= weight;
        }
        return all.back().first;
    }

private:
    std::optional<QString> fileAnswer()
    {
        switch (below(4)) {
        case 0:
            return std::nullopt;
        case 1:
            return scene_.missingFile();
        default:
            return scene_.chosenFiles().at(int(below(2)));
        }
    }

    QString sourceText()
    {
        switch (below(6)) {
        case 0:
        case 1:
            return {};
        case 2:
            return scene_.missingFile();
        default:
            return scene_.chosenFiles().at(int(below(2)));
        }
    }

    QString directoryText()
    {
        switch (below(4)) {
        case 0:
            return Scene::presetDirectory();
        case 1:
            return scene_.messengerDirectory();
        case 2:
            return scene_.missingDirectory();
        default:
            return Scene::unmappedDirectory();
        }
    }

    const Scene &scene_;
    std::mt19937_64 random_;
};

// What the open-file dialog answers, for the steps that may open it.
QString answerNote(const Action &action)
{
    const bool mayBrowse = action.form == Setup
        && ((action.kind == Action::Click && itemOfBrowse(action.what) >= 0)
            || (action.kind == Action::Key && (action.what == "Return" || action.what == "Space")));
    if (!mayBrowse)
        return {};
    return "    (open-file dialog: " + action.fileAnswer.value_or("cancel") + ")";
}

// Whether a button is half-way through an access key's delayed click.
bool clickPending()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (auto *button : top->findChildren<QPushButton *>()) {
            if (button->isDown())
                return true;
        }
    }
    return false;
}

// Double-clicks a row of the dialog's folder list: "inner", the one
// subfolder of the dialog's first folder, or ".." for the open folder's parent.
void doubleClickFolder(Wizard &wizard, const QString &name)
{
    auto *list = wizard.control<shell::DirList>(Dialog, "Dir1");
    const shell::DirListModel *rows = list->dirModel();
    int row = rows->openRow() - 1;
    if (name != "..") {
        for (int r = rows->openRow() + 1; r < rows->rowCount(); ++r) {
            const QString path = rows->index(r).data(shell::DirListModel::PathRole).toString();
            if (QDir::fromNativeSeparators(path).endsWith("/" + name))
                row = r;
        }
    }
    testing::doubleClick(list->viewport(), list->visualRect(rows->index(row)).center());
}

void perform(Wizard &wizard, const Action &action)
{
    wizard.openFileAnswers.clear();
    wizard.openFileAnswers << action.fileAnswer;
    switch (action.kind) {
    case Action::Click:
        wizard.click(action.form, action.what.toLatin1().constData());
        break;
    case Action::Close:
        wizard.close(action.form);
        break;
    case Action::Key:
        wizard.type(action.form, action.what == "Esc" ? QKeySequence(Qt::Key_Escape) : QKeySequence(action.what));
        break;
    case Action::Set:
        wizard.set(action.form, action.what);
        break;
    case Action::Open:
        doubleClickFolder(wizard, action.what);
        break;
    }
    // An access key clicks a tenth of a second later.
    const QDeadlineTimer deadline(5000);
    while (clickPending() && !deadline.hasExpired())
        QTest::qWait(5);
    wizard.openFileAnswers.clear();
    testing::flushDeletes();
}

// The live page windows by form name, one entry per window.
QStringList liveWindows()
{
    QStringList names;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<shell::PageWindow *>(top))
            names << top->objectName();
    }
    names.sort();
    return names;
}

// Every difference between the model and the wizard, or nothing.
QStringList differences(const Model &model, Wizard &wizard, const Scene &scene, qsizetype toldBefore)
{
    QStringList out;
    auto expect = [&](const QString &what, const QString &expected, const QString &actual) {
        if (expected != actual)
            out << QString("%1: expected %2, got %3").arg(what, expected, actual);
    };
    auto yesNo = [](bool b) { return QString(b ? "yes" : "no"); };

    expect("ended", yesNo(model.ended), yesNo(wizard.registry.isEnded()));
    expect("ended signals", QString::number(model.ended ? 1 : 0), QString::number(wizard.endCount));
    expect("visible", join(model.visible), wizard.visible().join(','));
    expect("loaded", join(model.loaded), wizard.loaded().join(','));
    expect("page windows", join(model.loaded), liveWindows().join(','));
    expect("InstallDone", yesNo(model.installDone),
           yesNo(wizard.registry.form<pages::InstallPage>(Install).InstallDone));
    expect("open-file dialogs", QString::number(model.fileDialogs), QString::number(wizard.openFileRequests.size()));

    QStringList expectedTold;
    for (Told t : model.told)
        expectedTold << describe(t);
    QStringList actualTold;
    for (const shell::MessageRequest &m : wizard.messages) {
        if (m.text == "You have nothing to install" && m.title == "Error" && m.icon == shell::MessageIcon::Information)
            actualTold << describe(Told::NothingToInstall);
        else if (m.text.contains("Backup folder") && m.title == "Error" && m.icon == shell::MessageIcon::Warning)
            actualTold << describe(Told::BackupFailed);
        else if (m.text.contains("could be installed") || m.text.contains("could not be installed"))
            actualTold << describe(Told::InstallFailed);
        else
            actualTold << QString("\"%1\" (%2)").arg(m.text, m.title);
    }
    expect("messages", expectedTold.mid(toldBefore).join('|'), actualTold.mid(toldBefore).join('|'));
    if (model.told.size() != wizard.messages.size())
        out << QString("message count: expected %1, got %2").arg(model.told.size()).arg(wizard.messages.size());

    // Contents and focus of the windows that exist.
    for (const QString &form : model.loaded) {
        if (!wizard.page(form).isLoaded())
            continue;
        QWidget *focus = wizard.window(form)->focusWidget();
        expect(form + " focus", model.focus.at(form), focus ? focus->objectName() : QString("(none)"));
    }
    auto sourceName = [](Source s) {
        return QString(s == Source::Empty ? "empty" : s == Source::Chosen ? "chosen" : "missing");
    };
    auto folderName = [](Folder f) {
        return QString(f == Folder::Usable    ? "usable"
                       : f == Folder::Missing ? "missing"
                       : f == Folder::None    ? "none"
                                              : "unmapped");
    };
    if (model.loaded.count(Directory) && wizard.page(Directory).isLoaded()) {
        const QString text = wizard.control<QLineEdit>(Directory, "Text1")->text();
        expect("directory \"" + text + "\"", folderName(model.folder), folderName(scene.folderOf(text)));
        if (model.folderText && text != *model.folderText && !scene.names(text, *model.folderText))
            out << QString("directory: expected \"%1\", got \"%2\"").arg(*model.folderText, text);
    }
    if (model.loaded.count(Setup) && wizard.page(Setup).isLoaded()) {
        for (int i = 0; i < 4; ++i) {
            const QString name = QString("Text%1").arg(i + 1);
            const QString text = wizard.control<QLineEdit>(Setup, name.toLatin1().constData())->text();
            expect("setup " + name + " \"" + text + "\"", sourceName(model.sources[i]),
                   sourceName(scene.sourceOf(text)));
        }
        expect("setup Check1", yesNo(model.backup), yesNo(wizard.control<QCheckBox>(Setup, "Check1")->isChecked()));
    }
    if (model.loaded.count(Dialog) && wizard.page(Dialog).isLoaded()) {
        const QString path = wizard.registry.form<pages::ChangeDirectoryPage>(Dialog).Dir1()->Path();
        if (!scene.names(path, model.dialogFolder))
            out << QString("dialog folder: expected %1, got %2").arg(model.dialogFolder, path);
    }
    if (model.loaded.count(Install) && wizard.page(Install).isLoaded()) {
        expect("install prompt", model.installPrompt, wizard.control<QLabel>(Install, "Label1")->text());
    }
    // The files of every folder the walk can write.
    static const QStringList names{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};
    for (const QString &folder : scene.messengerFolders()) {
        const Disk::Files files = model.disk.folders.count(folder) ? model.disk.folders.at(folder) : Disk::Files{};
        const auto check = [&](const QString &where, const std::array<QByteArray, 4> &expected) {
            for (int i = 0; i < 4; ++i) {
                const QByteArray found = testing::contentOf(scene.path(where + u'/' + names[i]));
                expect(where + u'/' + names[i], QString::fromLatin1(expected[i].isEmpty() ? "<none>" : expected[i]),
                       QString::fromLatin1(found));
            }
        };
        check(folder, files.messenger);
        check(folder + "/Backup", files.backup);
        check(folder + "/Backup/Original", files.original);
    }
    return out;
}

// What the walks got to, so that a change that keeps them away from the
// deeper pages does not pass unnoticed.
struct Reached {
    std::map<QString, int> shown;
    int installs = 0;
    int refusals = 0;
    int backupStops = 0;
    int installFailures = 0;
    int dialogWrites = 0;
    int dialogOpens = 0;
    int rebuiltByOthers = 0;
    int ends = 0;
};

} // namespace

class TestRandomWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void walks();
};

void TestRandomWalk::initTestCase()
{
    shell::applyLook();
}

void TestRandomWalk::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestRandomWalk::walks()
{
    bool ok = false;
    quint64 seed = qEnvironmentVariable("TALTROVE_WALK_SEED").toULongLong(&ok);
    if (!ok)
        seed = 20240611;
    qsizetype totalSteps = qEnvironmentVariableIntValue("TALTROVE_WALK_STEPS", &ok);
    if (!ok || totalSteps <= 0)
        totalSteps = 6000;
    const qsizetype longestWalk = 800;
    qInfo("seed %llu, %lld steps (TALTROVE_WALK_SEED, TALTROVE_WALK_STEPS)", seed, qlonglong(totalSteps));

    Scene scene;
    QVERIFY(scene.isValid());
    Walker walker(scene, seed);
    Reached reached;
    Disk disk; // the scene's folders start empty
    QElapsedTimer clock;
    clock.start();

    qsizetype stepsDone = 0;
    int walk = 0;
    while (stepsDone < totalSteps) {
        ++walk;
        // Some walks head for the end quickly, others wander for long; some
        // press on towards the last pages.
        const Style style{std::array{0.01, 0.05, 0.3}[walker.below(3)], std::array{1.0, 3.0}[walker.below(2)]};
        QStringList history;
        {
            Wizard wizard;
            // A user acts only once the window is up: let its activation land.
            testing::flushDeletes();
            Model model(scene, disk);
            // QTest cuts long failure messages short: the steps go to the log.
            auto failure = [&](const QStringList &diffs) {
                const QStringList shown = history.size() > 80 ? history.mid(history.size() - 80) : history;
                qInfo().noquote() << QString("steps of walk %1%2, for Wizard::run() (after an Alt key, "
                                             "wait for its click):\n  %3")
                                         .arg(walk)
                                         .arg(history.size() > 80 ? " (the last 80)" : "", shown.join("\n  "));
                return QString("seed %1, walk %2, step %3 of the walk:\n  %4")
                    .arg(seed)
                    .arg(walk)
                    .arg(history.size())
                    .arg(diffs.join("\n  "));
            };
            QStringList diffs = differences(model, wizard, scene, 0);
            if (!diffs.isEmpty())
                QFAIL(qPrintable(failure(diffs)));

            while (!model.ended && history.size() < longestWalk && stepsDone < totalSteps) {
                const Action action = walker.pick(walker.candidates(model, style));
                history << action.step() + answerNote(action);
                const qsizetype toldBefore = model.told.size();
                const bool directoryWasLoaded = model.loaded.count(Directory);
                const bool setupWasLoaded = model.loaded.count(Setup);
                const bool wasDone = model.installDone;
                const std::set<QString> before = model.visible;

                model.apply(action);
                perform(wizard, action);
                ++stepsDone;

                diffs = differences(model, wizard, scene, toldBefore);
                if (!diffs.isEmpty())
                    QFAIL(qPrintable(failure(diffs)));

                for (const QString &form : model.visible) {
                    if (!before.count(form))
                        ++reached.shown[form];
                }
                for (qsizetype i = toldBefore; i < model.told.size(); ++i) {
                    switch (model.told.at(i)) {
                    case Told::NothingToInstall:
                        ++reached.refusals;
                        break;
                    case Told::BackupFailed:
                        ++reached.backupStops;
                        break;
                    case Told::InstallFailed:
                        ++reached.installFailures;
                        break;
                    }
                }
                if (!wasDone && model.installDone)
                    ++reached.installs;
                if (action.form == Dialog && action.what == "Command1" && action.kind == Action::Click)
                    ++reached.dialogWrites;
                if (action.kind == Action::Open)
                    ++reached.dialogOpens;
                if ((!directoryWasLoaded && model.loaded.count(Directory) && !model.visible.count(Directory))
                    || (!setupWasLoaded && model.loaded.count(Setup) && !model.visible.count(Setup)))
                    ++reached.rebuiltByOthers;
            }
            if (model.ended)
                ++reached.ends;
            disk = model.disk;
        }
        QCOMPARE(testing::leftoverWindows(), QStringList());
    }

    QStringList shown;
    for (const auto &[form, count] : reached.shown)
        shown << QString("%1 %2").arg(form).arg(count);
    qInfo("%d walks, %lld steps in %lld ms; %d ended the program", walk, qlonglong(stepsDone),
          qlonglong(clock.elapsed()), reached.ends);
    qInfo("windows shown: %s", qPrintable(shown.join(", ")));
    qInfo("installs %d (failed %d), refusals %d, backup stops %d, dialog OKs %d, folders opened %d, "
          "windows built hidden %d, copies kept in Backup/Original %d",
          reached.installs, reached.installFailures, reached.refusals, reached.backupStops, reached.dialogWrites,
          reached.dialogOpens, reached.rebuiltByOthers, disk.kept);

    // A walk that never gets past the first pages checks little.
    if (totalSteps >= 2000) {
        for (const QString &form : AllForms)
            QVERIFY2(reached.shown[form] > 0, qPrintable(form + " was never shown"));
        QVERIFY(reached.installs > 0);
        QVERIFY(reached.refusals > 0);
        QVERIFY(reached.dialogWrites > 0);
#ifndef Q_OS_WIN
        // On Windows only one of the walk's folders is there, few installs
        // work and a second backup of another skin may never come; the
        // installer tests keep copies in Original there.
        QVERIFY(disk.kept > 0);
#endif
        QVERIFY(reached.ends > 1);
    }
}

QTEST_MAIN(TestRandomWalk)
#include "tst_random_walk.moc"
