#include "platform.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#ifdef Q_OS_WIN
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#else
#include <QCoreApplication>
#include <QLibrary>
#endif

namespace taltrove::shell {

namespace {
MessageHandler &messageHandler()
{
    static MessageHandler handler;
    return handler;
}

OpenFileHandler &openFileHandler()
{
    static OpenFileHandler handler;
    return handler;
}

SoundHandler &soundHandler()
{
    static SoundHandler handler;
    return handler;
}

ChoiceHandler &choiceHandler()
{
    static ChoiceHandler handler;
    return handler;
}

// The patterns of the filter the dialog opens with, the first pair's.
QStringList firstPatterns(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return {};
    return parts.at(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Where the dialog starts: on the remembered file when the filter lists it,
// else in its folder with nothing chosen, so that Open at once can never
// pick a picture for a sound.
struct Start {
    QString folder;
    QString file; // name only; empty when nothing is chosen
};

Start startFor(const QString &filter, const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    const QFileInfo info(fileName);
    const QStringList patterns = firstPatterns(filter);
    const bool listed = patterns.isEmpty() || QDir::match(patterns, info.fileName());
    return {info.absolutePath(), listed ? info.fileName() : QString()};
}

#ifdef Q_OS_WIN
// The system's own Open dialog: Qt's would keep its history and last folder
// in the registry. Returns the picked path, or nothing on a cancel.
std::optional<QString> systemOpenFile(QWidget *parent, const QString &filter, const Start &start)
{
    // "Image File|*.gif" -> "Image File\0*.gif\0\0"
    std::wstring filters = filter.toStdWString();
    for (wchar_t &c : filters) {
        if (c == L'|')
            c = L'\0';
    }
    filters.push_back(L'\0');
    filters.push_back(L'\0');
    const std::wstring folder = QDir::toNativeSeparators(start.folder).toStdWString();
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = start.file.toStdWString();
    if (name.size() < file.size())
        std::copy(name.begin(), name.end(), file.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    dialog.lpstrFilter = filter.isEmpty() ? nullptr : filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    // The working folder stays where it is: the Change Directory dialog
    // starts there.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return std::nullopt;
    return QString::fromWCharArray(file.data());
}
#else
// Qt's file dialog writes its history, last folder and view into the user's
// QtProject.conf when it closes, and reads them back on the next run. The
// program keeps no settings: the user-scope settings path is pointed at a
// place where no folder can ever be made, so nothing is read or written.
void keepNoSettings()
{
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    Q_UNUSED(done);
}
#endif

#ifdef Q_OS_WIN
// The system's own call for short sounds, from memory: the samples under a
// plain WAV header of our own making, so that only what was checked plays.
// The call reads the memory while it plays: it lives here until the next
// play or stop.
QByteArray &playingWav()
{
    static QByteArray wav;
    return wav;
}

QString systemPlay(const Sound *sound)
{
    PlaySoundW(nullptr, nullptr, 0); // stops what plays, and waits for it
    playingWav().clear();
    if (!sound)
        return {};
    if (waveOutGetNumDevs() == 0)
        return QStringLiteral("there is no sound output on this machine");
    const int blockAlign = sound->channels * sound->bitsPerSample / 8;
    QByteArray wav(44, '\0');
    char *h = wav.data();
    const auto put32 = [h](int at, quint32 v) { qToLittleEndian<quint32>(v, h + at); };
    const auto put16 = [h](int at, quint16 v) { qToLittleEndian<quint16>(v, h + at); };
    memcpy(h, "RIFF", 4);
    put32(4, quint32(36 + sound->samples.size()));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, quint16(sound->channels));
    put32(24, quint32(sound->sampleRate));
    put32(28, quint32(sound->sampleRate * blockAlign));
    put16(32, quint16(blockAlign));
    put16(34, quint16(sound->bitsPerSample));
    memcpy(h + 36, "data", 4);
    put32(40, quint32(sound->samples.size()));
    wav += sound->samples;
    playingWav() = wav;
    if (!PlaySoundW(reinterpret_cast<LPCWSTR>(playingWav().constData()), nullptr,
                    SND_MEMORY | SND_ASYNC | SND_NODEFAULT)) {
        playingWav().clear();
        return QStringLiteral("the sound output could not play it");
    }
    return {};
}
#else
// Qt Multimedia, in a module of its own (sound_output.cpp) loaded on the
// first play. It sits where the install puts it beside the program, or
// else where the build made it.
using PlayEntry = bool (*)(const Sound *, QString *);

struct SoundModule {
    PlayEntry play = nullptr;
    QString problem;
};

SoundModule &soundModule()
{
    static SoundModule module;
    return module;
}

const SoundModule &loadSoundModule()
{
    SoundModule &module = soundModule();
    if (module.play || !module.problem.isEmpty())
        return module;
    QString why;
    for (const QString &dir : {QCoreApplication::applicationDirPath() + QStringLiteral("/" TALTROVE_SOUND_MODULE_FROM_BIN),
                               QStringLiteral(TALTROVE_SOUND_MODULE_BUILT_IN)}) {
        QLibrary library(dir + QStringLiteral("/" TALTROVE_SOUND_MODULE_NAME));
        if (!library.load()) {
            if (why.isEmpty())
                why = library.errorString();
            continue;
        }
        module.play = reinterpret_cast<PlayEntry>(library.resolve("taltrove_play_sound"));
        if (module.play)
            return module;
        why = library.errorString();
    }
    module.problem = QStringLiteral("the sound player could not be loaded (%1)").arg(why);
    return module;
}

QString systemPlay(const Sound *sound)
{
    if (!sound) {
        // Nothing to stop if nothing was ever played.
        if (soundModule().play)
            soundModule().play(nullptr, nullptr);
        return {};
    }
    const SoundModule &module = loadSoundModule();
    if (!module.play)
        return module.problem;
    QString why;
    module.play(sound, &why);
    return why;
}
#endif
} // namespace

QString playSound(const Sound &sound)
{
    if (soundHandler())
        return soundHandler()(&sound);
    return systemPlay(&sound);
}

void stopSound()
{
    if (soundHandler())
        soundHandler()(nullptr);
    else
        systemPlay(nullptr);
}

void setSoundHandler(SoundHandler handler)
{
    soundHandler() = std::move(handler);
}

void showMessage(QWidget *parent, const QString &text, const QString &title, MessageIcon icon)
{
    const MessageRequest request{parent, text, title, icon};
    if (messageHandler()) {
        messageHandler()(request);
        return;
    }
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    title, text, QMessageBox::Ok, parent);
    // A name in the text is never taken for markup ("m<b>bold.gif").
    box.setTextFormat(Qt::PlainText);
    // Every page is a window of its own: a box that held only its parent
    // would let an Exit on another page end the program under it.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &fileName)
{
    const OpenFileRequest request{parent, filter, fileName};
    if (openFileHandler())
        return openFileHandler()(request);
    const Start start = startFor(filter, fileName);
#ifdef Q_OS_WIN
    return systemOpenFile(parent, filter, start);
#else
    keepNoSettings();
    const QString from = start.file.isEmpty() ? start.folder : QDir(start.folder).filePath(start.file);
    // Qt's own dialog, never the desktop's: a GTK or portal dialog would add
    // the pick to the desktop's list of recent files.
    const QString picked = QFileDialog::getOpenFileName(parent, QString(), from, qtFilter(filter), nullptr,
                                                        QFileDialog::DontUseNativeDialog);
    // Return pressed while the dialog's completion list is open closes both
    // at once, and on X11 Qt 6.4 is then left without an active window,
    // though the window manager hands the focus back to the page: the keys
    // go nowhere until the page is activated again. The page the dialog
    // came from is the active one, as after any other close of the dialog.
    if (parent && !QApplication::activeWindow())
        QApplication::setActiveWindow(parent->window());
    if (picked.isEmpty())
        return std::nullopt;
    return picked;
#endif
}

namespace {

// A zero-width space after every few characters of a run with no blank,
// so that a long name can wrap where the words give no place to.
QString breakable(const QString &text)
{
    constexpr int MaxRun = 24;
    QString shown;
    shown.reserve(text.size() + text.size() / MaxRun);
    int run = 0;
    for (const QChar c : text) {
        shown += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run >= MaxRun) {
            shown += QChar(0x200B);
            run = 0;
        }
    }
    return shown;
}

} // namespace

std::optional<int> chooseItem(QWidget *parent, const QString &title, const QString &text, const QStringList &items)
{
    const ChoiceRequest request{parent, title, text, items};
    if (choiceHandler())
        return choiceHandler()(request);
    if (items.isEmpty())
        return std::nullopt;
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(breakable(text));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setTextValue(items.front());
    // The text names a file: shown as it is, never as markup, and wrapped,
    // so that a long name never makes the dialog wider than the screen.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    if (QListView *view = dialog.findChild<QListView *>()) {
        view->setTextElideMode(Qt::ElideMiddle);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        // The frame's own width comes on top of the dialog's.
        dialog.setMaximumWidth(std::max(200, room.width() * 9 / 10));
        dialog.setMinimumWidth(std::min(room.width() * 9 / 10, dialog.fontMetrics().averageCharWidth() * 50));
    }
    // Application-modal, as the message box: an Exit on another page must
    // not end the program under it.
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const qsizetype chosen = items.indexOf(dialog.textValue());
    return chosen < 0 ? std::nullopt : std::optional<int>(int(chosen));
}

QString qtFilter(const QString &pipeFilter)
{
    if (pipeFilter.isEmpty())
        return {};
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns);
    }
    if (parts.size() % 2 == 1) // a trailing description without a pattern
        filters << parts.last();
    return filters.join(QStringLiteral(";;"));
}

void setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

void setOpenFileHandler(OpenFileHandler handler)
{
    openFileHandler() = std::move(handler);
}

void setChoiceHandler(ChoiceHandler handler)
{
    choiceHandler() = std::move(handler);
}

void CommonDialog::ShowOpen(QWidget *parent)
{
    if (const auto picked = openFile(parent, Filter, FileName))
        FileName = *picked;
}

} // namespace taltrove::shell
