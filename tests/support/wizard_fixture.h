#pragma once

#include "page_registry.h"
#include "platform.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QKeySequence;
class QPushButton;
class QWidget;

namespace taltrove::testing {

// A whole wizard as the program starts it, with the message box and the file
// dialog replaced by recorders, so that no modal window ever blocks a test.
class Wizard
{
public:
    // `directory`: the folder the program was started with (--directory).
    explicit Wizard(const std::optional<QString> &directory = std::nullopt);
    ~Wizard();

    shell::PageRegistry registry;
    QList<shell::MessageRequest> messages;
    // Answers for the open-file dialog, taken front first; an empty list cancels.
    QList<std::optional<QString>> openFileAnswers;
    QList<shell::OpenFileRequest> openFileRequests;
    // Each sound played, or nothing for a stop; and what a play answers
    // (empty: it plays). No test program plays a real sound through this.
    QList<std::optional<shell::Sound>> sounds;
    QString soundAnswer;
    int endCount = 0;

    shell::Page &page(const QString &form) { return registry.page(form); }
    QWidget *window(const QString &form);
    template <typename T>
    T *control(const QString &form, const char *name)
    {
        return findControl<T>(form, name);
    }

    // Forms whose window is on screen, sorted.
    QStringList visible() const;
    // Forms whose window exists, shown or hidden, sorted.
    QStringList loaded() const;

    // Runs each step: "form:Control" (a click), "form:close" (the close
    // box), "form:key:<sequence>" (keys typed into that window) or
    // "form:set:Control=text" (a text box's or check box's new value).
    void run(const QStringList &steps);
    void click(const QString &form, const char *button);
    void set(const QString &form, const QString &assignment);
    void close(const QString &form);
    // Types a key sequence through the window, as a user would.
    void type(const QString &form, const QKeySequence &keys);

private:
    template <typename T>
    T *findControl(const QString &form, const char *name);
};

// Walks from the Welcome page to each page, by its Next buttons.
namespace paths {
inline const QStringList ToInformation{"skin:Command2"};
inline const QStringList ToDirectory = ToInformation + QStringList{"skin2:Command2"};
inline const QStringList ToSetup = ToDirectory + QStringList{"skin3:Command2"};
// The Setup page refuses to go on with every field empty, and only an
// install that works leads on to the Done page, so the walk installs one
// real sound into a messenger folder of the test process's own.
QString sampleFolder();
inline const QString SampleSource = sampleFolder() + QStringLiteral("/online.wav");
inline const QString SampleMessenger = sampleFolder() + QStringLiteral("/Messenger");
inline const QStringList ToInstall =
    ToSetup + QStringList{"skin3:set:Text1=" + SampleMessenger, "skin4:set:Text3=" + SampleSource, "skin4:Command2"};
inline const QStringList ToDone = ToInstall + QStringList{"skin5:Command2", "skin5:Command2"};
} // namespace paths

namespace paths {
// From the Welcome page to the Setup page's Next, pressed with this
// directory text and these fields, the box ticked when `backup` is.
QStringList toSetupNext(const QString &directory, const QStringList &fields, bool backup);
} // namespace paths

// Calls back when the watched widget is shown, to see what else was on screen.
class OnShow : public QObject
{
public:
    OnShow(std::function<void()> callback, QObject *parent)
        : QObject(parent)
        , callback_(std::move(callback))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            callback_();
        return false;
    }

private:
    std::function<void()> callback_;
};

// The text a control shows, whatever kind of control it is: a label, a text
// box (one line or several) or a button; empty for anything else.
QString textOf(const QObject *control);

// Lets pending deleteLater() calls run, so closed windows are really gone.
void flushDeletes();

// Whether any top-level widget other than Qt's own helpers is left over.
QStringList leftoverWindows();

// Stops the test program: a step named a control that is not there.
[[noreturn]] void missing(const char *where, const QString &form, const QString &what);

template <typename T>
T *Wizard::findControl(const QString &form, const char *name)
{
    T *found = window(form)->findChild<T *>(QLatin1String(name));
    if (!found)
        missing("Wizard::control", form, QString::fromLatin1(name));
    return found;
}

} // namespace taltrove::testing
