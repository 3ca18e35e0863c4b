#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace taltrove::shell {

// The only place that opens modal message boxes and file dialogs, and that
// plays sounds. Tests install handlers instead, so no real modal window
// ever blocks them.

enum class MessageIcon { Information, Warning };

struct MessageRequest {
    QWidget *parent = nullptr;
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::Information;
};

struct OpenFileRequest {
    QWidget *parent = nullptr;
    QString filter;   // "Description|pattern", pairs joined by "|"
    QString fileName; // the dialog's remembered file name
};

struct ChoiceRequest {
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QStringList items; // the choices, the first one preselected
};

using MessageHandler = std::function<void(const MessageRequest &)>;
using OpenFileHandler = std::function<std::optional<QString>(const OpenFileRequest &)>;
// The index of the item chosen, or nothing on a cancel.
using ChoiceHandler = std::function<std::optional<int>(const ChoiceRequest &)>;

// A modal box with one OK button; returns once it is dismissed.
void showMessage(QWidget *parent, const QString &text, const QString &title,
                 MessageIcon icon = MessageIcon::Information);

// A modal open-file dialog; the picked file's full path, or nothing on cancel.
std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &fileName = {});

// A modal list to pick one item from, with OK and Cancel; the index of the
// item picked, or nothing on a cancel.
std::optional<int> chooseItem(QWidget *parent, const QString &title, const QString &text, const QStringList &items);

// Turns "Image File|*.gif" into Qt's "Image File (*.gif)"; pairs become ";;"-separated.
QString qtFilter(const QString &pipeFilter);

// Test seams: a non-empty handler replaces the real dialog; an empty one restores it.
void setMessageHandler(MessageHandler handler);
void setOpenFileHandler(OpenFileHandler handler);
void setChoiceHandler(ChoiceHandler handler);

// A sound for playSound(): PCM samples in whole frames, 8-bit unsigned or
// 16-bit signed little-endian, as a WAV file's data holds them.
struct Sound {
    QByteArray samples;
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
};

// Starts `sound` on the system's sound output and returns at once; a sound
// still playing stops first. Returns why it cannot play ("there is no sound
// output on this machine"), or an empty text. The sound system is reached
// on the first call, never at startup.
QString playSound(const Sound &sound);
// Stops the sound playing, if any.
void stopSound();

// Test seam: gets each sound to play, or nullptr for a stop, and answers as
// playSound() does. An empty handler restores the real sound output.
using SoundHandler = std::function<QString(const Sound *)>;
void setSoundHandler(SoundHandler handler);

// The open-file dialog as the Setup page uses it: the caller sets Filter,
// calls ShowOpen and reads FileName, which keeps its value on a cancel.
class CommonDialog
{
public:
    QString Filter;
    QString FileName;

    void ShowOpen(QWidget *parent);
};

} // namespace taltrove::shell
