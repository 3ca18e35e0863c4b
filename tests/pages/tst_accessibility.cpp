// What a screen reader gets: a name for every control that takes the focus,
// and the install's progress as it happens.
#include "forms.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

using namespace taltrove;
using testing::Wizard;

namespace {
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Description) : QString();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void everyFocusableControlHasAName();
    void names_data();
    void names();
    void progressReachesAssistiveTechnology();
};

void TestAccessibility::initTestCase()
{
    shell::applyLook();
}

void TestAccessibility::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestAccessibility::everyFocusableControlHasAName()
{
    Wizard wizard;
    for (auto *page : wizard.registry.pages()) {
        for (auto *w : page->window()->findChildren<QWidget *>()) {
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            const QString name = accessibleName(w);
            const QString where = page->formName() + ":" + w->objectName() + " ("
                                  + w->metaObject()->className() + ")";
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(where + " has no accessible name"));
            QVERIFY2(name != "...", qPrintable(where + " does not say what it browses for"));
        }
    }
}

void TestAccessibility::names_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    QTest::newRow("directory field") << "skin3" << "Text1"
        << "Your Msn Messenger Skins will be installed to the following directory:";
    QTest::newRow("setup field") << "skin4" << "Text2" << "New Email Sound";
    QTest::newRow("setup browse") << "skin4" << "Command7" << "Browse for Instant Message Sound";
    QTest::newRow("check box") << "skin4" << "Check1" << "Create Backup";
    QTest::newRow("access key stripped") << "skin" << "Command3" << "Exit";
}

void TestAccessibility::names()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, name);

    Wizard wizard;
    QCOMPARE(accessibleName(wizard.control<QWidget>(form, control.toLatin1().constData())), name);
}

void TestAccessibility::progressReachesAssistiveTechnology()
{
    // What a screen reader reads from the bar must be the page's real
    // progress; the bar is the program's to move, so it offers no action
    // and no value to set. The outcome goes to the bar and to the control
    // that has the focus, whose description a reader speaks when it changes.
    QTemporaryDir messenger;
    QVERIFY(messenger.isValid());
    Wizard wizard;
    wizard.run(testing::paths::ToInstall);
    auto *bar = wizard.control<QProgressBar>(forms::Install, "ProgressBar1");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Installation progress"));
    QVERIFY(iface->state().readOnly);
    QVERIFY(!iface->valueInterface());
    QVERIFY(!iface->actionInterface());
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("0%"));

    QStringList seen;
    connect(bar, &QProgressBar::valueChanged, this, [&] { seen << iface->text(QAccessible::Value); });
    QWidget *focused = bar->window()->focusWidget();
    QVERIFY(focused);
    wizard.run({"skin3:set:Text1=" + messenger.path(), "skin5:Command2"});
    QCOMPARE(seen, (QStringList{"25%", "50%", "75%", "100%"}));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Installation Completed"));
    QCOMPARE(accessibleDescription(focused), QStringLiteral("Installation Completed"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
