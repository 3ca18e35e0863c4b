/*
 * Gives screen readers accessible interfaces for three custom widgets: a separator, a read-only
 * progress display that reports its value as a percentage, and a hidden notification widget used
 * for announcements. Each widget's constructor calls installFactoryOnce, so whichever is made
 * first registers the factory for the whole process. announce() reuses or creates a window's
 * Announcement and hides then reshows it so that each text is spoken, and lastAnnouncement() reads
 * that text back.
 */
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace taltrove::shell {

namespace {

class ProgressDisplayAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ProgressDisplayAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar)
    {
    }

    // Nothing for a reader to do with it: not even take the focus.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return t == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    // For a bar at 40 the Value text reads 40%.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(bar()->value()) + u'%';
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->value(); }
    // Only the program moves the bar; a reader's Increase, Decrease or new
    // value lands here and changes nothing.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    // The cast holds because accessibleFor makes this interface only for ProgressDisplay objects,
    // which derive from QProgressBar.
    const QProgressBar *bar() const { return static_cast<const QProgressBar *>(widget()); }
};

// A notification: readers speak one when it shows.
class AnnouncementAccessible : public QAccessibleWidget
{
public:
    explicit AnnouncementAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The Name is the stored text, so a reader speaks whatever announce() last put there.
        if (t == QAccessible::Name)
            return static_cast<const Announcement *>(widget())->text;
        return QAccessibleWidget::text(t);
    }
};

// Matches by class name; any other class, or an object that is not a widget, gets nullptr, which
// leaves Qt's own interfaces in place.
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String(Separator::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (className == QLatin1String(ProgressDisplay::staticMetaObject.className()))
        return new ProgressDisplayAccessible(widget);
    if (className == QLatin1String(Announcement::staticMetaObject.className()))
        return new AnnouncementAccessible(widget);
    return nullptr;
}

void installFactoryOnce()
{
    // The static's initializer runs only on the first call, so the factory is installed a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

Announcement *announcementOf(QWidget *window)
{
    // Only a direct child of the window counts, so an Announcement deeper in the widget tree is
    // not found.
    return window->findChild<Announcement *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

Separator::Separator(QWidget *parent)
    : QFrame(parent)
{
    installFactoryOnce();
}

ProgressDisplay::ProgressDisplay(QWidget *parent)
    : QProgressBar(parent)
{
    installFactoryOnce();
}

Announcement::Announcement(QWidget *window)
    : QWidget(window)
{
    installFactoryOnce();
    setObjectName(QStringLiteral("Announcement"));
    setFocusPolicy(Qt::NoFocus);
    // Zero size and hidden until announce() shows it, so it never takes space on the window or the
    // focus.
    setGeometry(0, 0, 0, 0);
    hide();
    window->installEventFilter(this);
}

bool Announcement::eventFilter(QObject *watched, QEvent *event)
{
    // Gone with its window: shown again with the window, the last
    // announcement would be heard once more.
    if (event->type() == QEvent::Hide && watched == parent())
        hide();
    return QWidget::eventFilter(watched, event);
}

void announce(QWidget *window, const QString &text)
{
    // Created on a window's first announcement and reused for each one after that.
    Announcement *note = announcementOf(window);
    if (!note)
        note = new Announcement(window);
    // A notification is spoken when it appears: each one appears anew.
    note->hide();
    note->text = text;
    note->show();
}

QString lastAnnouncement(QWidget *window)
{
    const Announcement *note = announcementOf(window);
    // Empty when the window has never announced anything.
    return note ? note->text : QString();
}

} // namespace taltrove::shell
