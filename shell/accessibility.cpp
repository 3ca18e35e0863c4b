#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace taltrove::shell {

namespace {

class ProgressDisplayAccessible : public QAccessibleWidget
{
public:
    explicit ProgressDisplayAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar)
    {
    }

    // Nothing for a reader to do with it: not even take the focus.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const auto *bar = static_cast<const QProgressBar *>(widget());
            return QString::number(bar->value()) + u'%';
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String(Separator::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Separator);
    if (className == QLatin1String(ProgressDisplay::staticMetaObject.className()))
        return new ProgressDisplayAccessible(widget);
    return nullptr;
}

void installFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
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

} // namespace taltrove::shell
