#include "platform.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>

#ifdef Q_OS_WIN
#include <QWidget>

#include <string>
#include <vector>

#include <windows.h>
#include <commdlg.h>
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
} // namespace

void showMessage(QWidget *parent, const QString &text, const QString &title, MessageIcon icon)
{
    const MessageRequest request{parent, text, title, icon};
    if (messageHandler()) {
        messageHandler()(request);
        return;
    }
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    title, text, QMessageBox::Ok, parent);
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
    if (picked.isEmpty())
        return std::nullopt;
    return picked;
#endif
}

std::optional<int> chooseItem(QWidget *parent, const QString &title, const QString &text, const QStringList &items)
{
    const ChoiceRequest request{parent, title, text, items};
    if (choiceHandler())
        return choiceHandler()(request);
    if (items.isEmpty())
        return std::nullopt;
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(text);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setTextValue(items.front());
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
