#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace taltrove::shell {

// The only place that opens modal message boxes and file dialogs. Tests
// install handlers instead, so no real modal window ever blocks them.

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
