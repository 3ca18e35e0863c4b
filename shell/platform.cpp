#include "platform.h"

#include <QFileDialog>
#include <QMessageBox>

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
    const QString picked = QFileDialog::getOpenFileName(parent, QString(), fileName, qtFilter(filter));
    if (picked.isEmpty())
        return std::nullopt;
    return picked;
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

void CommonDialog::ShowOpen(QWidget *parent)
{
    if (const auto picked = openFile(parent, Filter, FileName))
        FileName = *picked;
}

} // namespace taltrove::shell
