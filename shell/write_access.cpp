#include "write_access.h"

#include "elevation.h"
#include "file_system.h"
#include "platform.h"
#include "step_messages.h"
#include "step_report.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>

namespace taltrove::shell {


bool writingAllowed(QWidget *page, const QString &directory)
{
    const installer::WriteAccess access = installer::writeAccess(directory);
    if (access == installer::WriteAccess::Allowed)
        return true;
    // Windows gives the rights on request: only the writing runs with them.
    if (access == installer::WriteAccess::NeedsAdministrator && elevationAvailable())
        return startElevatedHelper(page, directory);
    showMessage(page, installer::accessRefusalMessage(access, directory, false), QStringLiteral("Error"),
                MessageIcon::Warning);
    return false;
}

QString administratorLine(const QString &directory)
{
    return QStringLiteral("Only an administrator may change files in \"%1\".")
        .arg(installer::shortPath(installer::escapedForLine(installer::displayPath(directory))));
}

WritingButton::WritingButton(QPushButton *button, std::function<QString()> directory, std::function<bool()> writes)
    : QObject(button)
    , m_button(button)
    , m_directory(std::move(directory))
    , m_writes(std::move(writes))
{
    button->window()->installEventFilter(this);
    // After the page's own handler: a press may change what the next one does.
    connect(button, &QPushButton::clicked, this, &WritingButton::update);
}

void WritingButton::update()
{
    QString line;
    if (m_writes()) {
        const QString directory = m_directory();
        if (installer::writeAccess(directory) == installer::WriteAccess::NeedsAdministrator)
            line = administratorLine(directory);
    }
    if (line == m_line)
        return;
    // What others put on the button (the install's outcome in its
    // description) is left alone; only this line comes and goes.
    if (!line.isEmpty()) {
        // The style's shield: on Windows the system's own.
        m_button->setIcon(m_button->style()->standardIcon(QStyle::SP_VistaShield, nullptr, m_button));
        m_button->setToolTip(line);
        m_button->setAccessibleDescription(line);
    } else {
        m_button->setIcon(QIcon());
        if (m_button->toolTip() == m_line)
            m_button->setToolTip(QString());
        if (m_button->accessibleDescription() == m_line)
            m_button->setAccessibleDescription(QString());
    }
    m_line = line;
}

bool WritingButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == m_button->window())
        update();
    return QObject::eventFilter(watched, event);
}

} // namespace taltrove::shell
