/*
 * Carries out the wizard steps against a registry holding every page. The constructor installs
 * recorders for message, open-file and sound requests, then shows the Welcome form. run() splits
 * each step into a click, set, type or close, and each of these finds its window through window(),
 * which stops the test program through missing() when no registered page has that form name. The
 * free helpers build walks to the Setup page, run pending deletes and list the top-level widgets
 * left after a test. The recorders capture this, so the destructor must clear them before the
 * Wizard goes.
 */
#include "wizard_fixture.h"

#include "forms.h"
#include "all_pages.h"

#include <QApplication>
#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QLineEdit>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace taltrove::testing {

void missing(const char *where, const QString &form, const QString &what)
{
    // A misspelt step must stop the test in every build type, not pass by
    // doing nothing.
    qFatal("%s: %s has no %s", where, qPrintable(form), qPrintable(what));
}

// Fields past the end of the list come out empty, since value() gives an empty string there: two
// fields give "skin4:set:Text3=" and "skin4:set:Text4=" with nothing after the equals sign.
QStringList paths::toSetupNext(const QString &directory, const QStringList &fields, bool backup)
{
    QStringList steps = ToDirectory;
    steps << "skin3:set:Text1=" + directory << "skin3:Command2";
    for (int i = 0; i < 4; ++i)
        steps << QStringLiteral("skin4:set:Text%1=%2").arg(i + 1).arg(fields.value(i));
    steps << QStringLiteral("skin4:set:Check1=%1").arg(backup ? 1 : 0) << "skin4:Command2";
    return steps;
}

// Any other kind of object, or a null one, gives empty text; QAbstractButton covers check boxes as
// well as push buttons.
QString textOf(const QObject *control)
{
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *box = qobject_cast<const QPlainTextEdit *>(control))
        return box->toPlainText();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    return {};
}

QString paths::sampleFolder()
{
    // Made on first use and removed when the test program ends.
    static QTemporaryDir folder;
    // The lambda runs only on the first call, so the Messenger folder and online.wav are made once
    // per test program; its result only makes it run, and a failed write is not reported here.
    static const bool made = [] {
        QDir().mkdir(folder.filePath(QStringLiteral("Messenger")));
        QFile sound(folder.filePath(QStringLiteral("online.wav")));
        return sound.open(QIODevice::WriteOnly) && sound.write("RIFF sample sound") > 0;
    }();
    Q_UNUSED(made);
    return folder.path();
}

namespace {
// The offscreen platform cannot stack windows and says so on every raise().
QtMessageHandler previousHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only this exact text is dropped; every other message goes on to the handler that was in
    // place before.
    if (message == QLatin1String("This plugin does not support raise()"))
        return;
    previousHandler(type, context, message);
}
} // namespace

Wizard::Wizard(const std::optional<QString> &directory)
{
    // Installed once per process however many Wizards are made: a second install would set
    // previousHandler to quietHandler itself, which would then call itself without end.
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(quietHandler);
        return true;
    }();
    Q_UNUSED(installed);
    pages::addAllPages(registry, directory);
    QObject::connect(&registry, &shell::PageRegistry::ended, [this] { ++endCount; });
    shell::setMessageHandler([this](const shell::MessageRequest &request) { messages << request; });
    // The request is recorded before an answer is taken; with no answers left the dialog counts as
    // cancelled.
    shell::setOpenFileHandler([this](const shell::OpenFileRequest &request) -> std::optional<QString> {
        openFileRequests << request;
        return openFileAnswers.isEmpty() ? std::nullopt : openFileAnswers.takeFirst();
    });
    // A null sound is a stop: it is recorded as nothing and answered with empty text, while a play
    // gets soundAnswer.
    shell::setSoundHandler([this](const shell::Sound *sound) {
        sounds << (sound ? std::optional<shell::Sound>(*sound) : std::nullopt);
        return sound ? soundAnswer : QString();
    });
    registry.show(forms::Welcome);
}

Wizard::~Wizard()
{
    // Empty handlers, so the shell no longer calls lambdas that hold this destroyed Wizard.
    shell::setMessageHandler({});
    shell::setOpenFileHandler({});
    shell::setSoundHandler({});
}

QWidget *Wizard::window(const QString &form)
{
    const QList<shell::Page *> pages = registry.pages();
    // Looked up through pages() first, so a misspelt form stops here through missing().
    if (std::none_of(pages.begin(), pages.end(), [&](shell::Page *p) { return p->formName() == form; }))
        missing("Wizard::window", QStringLiteral("the registry"), QStringLiteral("form ") + form);
    return registry.page(form).window();
}

QStringList Wizard::visible() const
{
    QStringList names;
    for (auto *p : registry.pages()) {
        if (p->isVisible())
            names << p->formName();
    }
    names.sort();
    return names;
}

QStringList Wizard::loaded() const
{
    QStringList names;
    for (auto *p : registry.pages()) {
        if (p->isLoaded())
            names << p->formName();
    }
    names.sort();
    return names;
}

void Wizard::run(const QStringList &steps)
{
    for (const QString &step : steps) {
        // For set and key the rest is joined back with colons, so a value such as a "unix:"
        // address or a "C:/" path survives the split.
        const QStringList parts = step.split(QLatin1Char(':'));
        const QString &form = parts.at(0);
        if (parts.at(1) == QLatin1String("close"))
            close(form);
        else if (parts.at(1) == QLatin1String("set"))
            set(form, parts.mid(2).join(QLatin1Char(':')));
        else if (parts.at(1) == QLatin1String("key"))
            type(form, QKeySequence(parts.mid(2).join(QLatin1Char(':'))));
        else
            click(form, parts.at(1).toLatin1().constData());
    }
}

void Wizard::set(const QString &form, const QString &assignment)
{
    // With no '=' indexOf gives -1, and both left(-1) and mid(0) give the whole text, so the name
    // and the value are both the assignment.
    const qsizetype eq = assignment.indexOf(QLatin1Char('='));
    const QString name = assignment.left(eq);
    const QString value = assignment.mid(eq + 1);
    QObject *target = window(form)->findChild<QObject *>(name);
    // A check box is ticked only by "1"; any other value unticks it.
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        edit->setText(value);
    else if (auto *box = qobject_cast<QCheckBox *>(target))
        box->setChecked(value == QLatin1String("1"));
    else
        missing("Wizard::set", form, name + " (a text box or check box)");
}

void Wizard::click(const QString &form, const char *button)
{
    control<QPushButton>(form, button)->click();
}

void Wizard::close(const QString &form)
{
    window(form)->close();
}

void Wizard::type(const QString &form, const QKeySequence &keys)
{
    QWidget *w = window(form);
    // Let queued activations from earlier show() calls land first, or they
    // move the focus in the middle of a key press.
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(w);
    QCoreApplication::processEvents();
    // Each key of the sequence is pressed and released on the window handle, so it reaches
    // whichever control of that window holds the focus.
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination combination = keys[i];
        QTest::keyClick(w->windowHandle(), combination.key(), combination.keyboardModifiers());
    }
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QStringList leftoverWindows()
{
    flushDeletes();
    QStringList names;
    for (auto *w : QApplication::topLevelWidgets()) {
        // Qt keeps an invisible helper for drag and tooltips in some styles.
        if (w->inherits("QDesktopScreenWidget") || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // An unnamed window is listed by its class name, so a test failure still says what kind of
        // window was left.
        names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                            : w->objectName());
    }
    return names;
}

} // namespace taltrove::testing
