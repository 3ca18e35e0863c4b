/*
 * Shows the disclaimer in a read-only-looking multi-line box and routes its keys so that Enter
 * still acts as Next. disclaimer builds the text with CR LF line ends, and buildControls turns
 * those into single breaks for the box. The event filter installed there handles Enter and
 * Ctrl+Enter before the base filter sees them.
 */
#include "information.h"

#include "author.h"
#include "forms.h"
#include "page_registry.h"
#include "twips.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace taltrove::pages {

using namespace shell;

InformationPage::InformationPage(PageRegistry &registry)
    : WizardPage(registry, forms::Information,
                 {.title = QStringLiteral("Taltrove - Information"),
                  .minimizeBox = true,
                  .backEnabled = true,
                  .nextEnabled = true,
                  .backTabIndex = 3,
                  .nextTabIndex = 2,
                  .exitTabIndex = 1,
                  .frameTabIndex = 4})
{
}

QString InformationPage::disclaimer()
{
    // The trailing blanks on some lines are part of the text and kept as they are.
    const QStringList lines{
        QStringLiteral("============================="),
        QStringLiteral("ATTENTION! PLEASE READ THIS"),
        QStringLiteral("============================="),
        QString(),
        QStringLiteral("I am NOT responsible for any "),
        QStringLiteral("damage caused by the "),
        QStringLiteral("usage of the Taltrove. "),
        QStringLiteral("Please consider making a "),
        QStringLiteral("backup of your "),
        QStringLiteral("current version of MSN Messenger "),
        QStringLiteral("first."),
        QStringLiteral("If you have any problems please contact "),
        QStringLiteral("me at ") + AuthorEmail,
    };
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

void InformationPage::buildControls(PageWindow &window)
{
    auto *text = new QPlainTextEdit(&window);
    text->setObjectName(QStringLiteral("Text1"));
    text->setAccessibleName(QStringLiteral("Disclaimer"));
    // The document would take CR and LF as two line breaks each.
    text->setPlainText(QString(disclaimer()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The rules of '=' and the email line can break anywhere when the box is too narrow for them.
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this, Tab would type a tab, and the box could not be left by keyboard.
    text->setTabChangesFocus(true);
    text->setGeometry(twipsRect(2640, 120, 3615, 3855));
    setTabIndex(text, 0);
    text->installEventFilter(this);
}

bool InformationPage::eventFilter(QObject *watched, QEvent *event)
{
    // In the multi-line box Enter still presses Next; Ctrl+Enter starts a new line.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const auto mods = key->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::ControlModifier) {
                // The view stays where it is while the caret is in it, and
                // otherwise moves just far enough to show it.
                auto *text = static_cast<QPlainTextEdit *>(watched);
                const int top = text->verticalScrollBar()->value();
                text->insertPlainText(QStringLiteral("\n"));
                text->verticalScrollBar()->setValue(top);
                text->ensureCursorVisible();
                return true;
            }
            // Plain Enter is taken even while Next is disabled, so it never types a line break.
            // Shift or Alt with Enter falls through to the base filter.
            if (mods == Qt::NoModifier) {
                if (Command2()->isEnabled())
                    Command2()->click();
                return true;
            }
        }
    }
    return WizardPage::eventFilter(watched, event);
}

void InformationPage::Command1_Click()
{
    // Back and Exit both lead to the Welcome page.
    showThenHide(forms::Welcome);
}

void InformationPage::Command2_Click()
{
    showThenHide(forms::Directory);
}

void InformationPage::Command3_Click()
{
    showThenHide(forms::Welcome);
}

void InformationPage::Form_Unload()
{
    showThenHide(forms::Welcome);
}

} // namespace taltrove::pages
