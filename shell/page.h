#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

namespace taltrove::shell {

class Page;
class PageRegistry;

// The top-level window of a page. A QDialog, so that Enter reaches the
// default button, but shown modeless and without an owner.
class PageWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PageWindow(Page &page);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Page;
    void watchControls();

    Page &page_;
};

// One page object per form for the whole run. Its window is made on first
// use, kept with its contents while hidden, and unloaded when the user
// closes it; the next use builds it again from its starting values.
class Page : public QObject
{
    Q_OBJECT
public:
    Page(PageRegistry &registry, QString formName);
    ~Page() override;

    const QString &formName() const { return formName_; }
    PageRegistry &registry() const { return registry_; }

    bool isLoaded() const { return !window_.isNull(); }
    bool isVisible() const { return isLoaded() && window_->isVisible(); }

    // The window, made (hidden) on first use.
    PageWindow *window();

    void show();
    void hide();
    // Whether the end action has run: then no handler may run any more.
    bool programEnded() const;
    // Runs the close handler, then destroys the window.
    void unload();

    // Tab order is given as indexes, shared between all controls of a window;
    // the lowest enabled focusable one gets the first focus.
    static void setTabIndex(QWidget *control, int index);

protected:
    // Builds the window's controls from their starting values.
    virtual void buildWindow(PageWindow &window) = 0;
    virtual void Form_Load() {}
    virtual void Form_Unload() {}
    // Pages come up centred on the screen; the dialog lets the platform place it.
    virtual bool centredOnCreate() const { return true; }

    template <typename T>
    T *control(const char *name)
    {
        return window()->findChild<T *>(QLatin1String(name));
    }

    // Runs the page's handler when `sender` emits `signal`, unless the
    // program has ended meanwhile: once it has, no handler runs, not even
    // for a click that was already on its way.
    template <typename Sender, typename Signal, typename PageType>
    void connectHandler(Sender *sender, Signal signal, void (PageType::*handler)())
    {
        auto *self = static_cast<PageType *>(this);
        connect(sender, signal, this, [this, self, handler] {
            if (!programEnded())
                (self->*handler)();
        });
    }

private:
    friend class PageWindow;
    void userClosed();
    void destroyWindow();
    void applyTabOrder();
    void centreOnScreen();

    PageRegistry &registry_;
    QString formName_;
    QPointer<PageWindow> window_;
    // The frame's size is known only once the window exists on screen.
    bool centrePending_ = false;
    bool firstFocusIsButton_ = false;
};

} // namespace taltrove::shell
