#include "page.h"

#include "page_registry.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QHideEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QShortcutEvent>
#include <QWindow>

#include <algorithm>

namespace taltrove::shell {

namespace {
const char *const TabIndexProperty = "taltroveTabIndex";
}

PageWindow::PageWindow(Page &page)
    : QDialog(nullptr)
    , page_(page)
{
    setObjectName(page.formName());
    setModal(false);
}

void PageWindow::keyPressEvent(QKeyEvent *event)
{
    // No window has a cancel button, so Esc must not close it.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PageWindow::closeEvent(QCloseEvent *event)
{
    // QDialog would call reject(); the page decides instead, and a close is
    // never refused.
    event->accept();
    page_.userClosed();
}

void PageWindow::showEvent(QShowEvent *event)
{
    // Not QDialog's: it centres a window that the program never moved each
    // time it is shown, even after the user has moved it. Pages place
    // themselves; the dialog is left where the window manager puts it.
    QWidget::showEvent(event);
    // The focus mark shows from the start which button Enter presses. Styles
    // draw it only once a key has moved the focus, and showing a window
    // clears that state.
    if (page_.firstFocusIsButton_)
        setAttribute(Qt::WA_KeyboardFocusChange);
    if (page_.centrePending_) {
        page_.centrePending_ = false;
        page_.centreOnScreen();
    }
}

void PageWindow::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A window the window manager placed would be placed afresh when shown
    // again; pinned to where it is, it comes back where the user left it.
    if (!event->spontaneous() && !testAttribute(Qt::WA_Moved) && windowHandle())
        windowHandle()->setPosition(windowHandle()->position());
}

bool PageWindow::eventFilter(QObject *watched, QEvent *event)
{
    // An access key presses its button at once. Qt would click about 100 ms
    // later, and a click made meanwhile would run first, leaving the late one
    // to act on a page that is no longer on screen.
    if (event->type() == QEvent::Shortcut) {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && !static_cast<QShortcutEvent *>(event)->isAmbiguous()) {
            if (button->isEnabled())
                button->click();
            return true;
        }
    }
    // Alt plus a letter that no enabled button takes as its access key would
    // otherwise be typed into a text box as a plain letter.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto mods = key->modifiers();
        if ((mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier))
            && !key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PageWindow::watchControls()
{
    for (auto *button : findChildren<QAbstractButton *>())
        button->installEventFilter(this);
    for (auto *edit : findChildren<QLineEdit *>())
        edit->installEventFilter(this);
    for (auto *area : findChildren<QAbstractScrollArea *>())
        area->installEventFilter(this);
}

Page::Page(PageRegistry &registry, QString formName)
    : registry_(registry)
    , formName_(std::move(formName))
{
    setObjectName(formName_);
}

Page::~Page()
{
    // Going away with the program: no close handler runs.
    delete window_.data();
}

PageWindow *Page::window()
{
    if (!window_) {
        window_ = new PageWindow(*this);
        buildWindow(*window_);
        window_->watchControls();
        applyTabOrder();
        if (centredOnCreate()) {
            centreOnScreen();
            centrePending_ = true;
        }
        Form_Load();
    }
    return window_;
}

void Page::show()
{
    if (registry_.isEnded())
        return;
    PageWindow *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void Page::hide()
{
    if (window_)
        window_->hide();
}

void Page::unload()
{
    if (!window_)
        return;
    Form_Unload();
    destroyWindow();
}

void Page::userClosed()
{
    if (!registry_.isEnded())
        Form_Unload();
    destroyWindow();
}

void Page::destroyWindow()
{
    if (!window_)
        return;
    PageWindow *w = window_;
    window_.clear();
    w->hide();
    // Deferred: this may run inside the window's own event handler.
    w->deleteLater();
}

void Page::setTabIndex(QWidget *control, int index)
{
    control->setProperty(TabIndexProperty, index);
}

void Page::applyTabOrder()
{
    QList<QWidget *> ordered;
    for (auto *child : window_->findChildren<QWidget *>()) {
        if (child->property(TabIndexProperty).isValid())
            ordered << child;
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](QWidget *a, QWidget *b) {
        return a->property(TabIndexProperty).toInt() < b->property(TabIndexProperty).toInt();
    });

    QList<QWidget *> focusable;
    for (auto *w : ordered) {
        if (w->focusPolicy() & Qt::TabFocus)
            focusable << w;
    }
    for (qsizetype i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable.at(i - 1), focusable.at(i));

    for (auto *w : focusable) {
        if (w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            firstFocusIsButton_ = qobject_cast<QAbstractButton *>(w) != nullptr;
            break;
        }
    }
}

void Page::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
}

bool Page::programEnded() const
{
    return registry_.isEnded();
}

} // namespace taltrove::shell
