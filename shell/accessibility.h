#pragma once

#include <QFrame>
#include <QProgressBar>
#include <QString>

class QWidget;

namespace taltrove::shell {

// What a screen reader is told about controls whose stock description
// misleads it.

// A thin etched band between a page's contents and its buttons. A plain
// QFrame reaches the reader as a "frame", the role of a top-level window;
// this one is a separator.
class Separator : public QFrame
{
    Q_OBJECT
public:
    explicit Separator(QWidget *parent = nullptr);
};

// A progress bar that only the program moves. It gives its value to the
// reader as a stock bar does, so that each step is heard, but nothing can
// set it: the value is read-only, and the Increase and Decrease actions Qt
// offers for any value change nothing.
class ProgressDisplay : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressDisplay(QWidget *parent = nullptr);
};

// What carries a window's announcements (below) to the reader: of no size,
// so nothing on screen and nothing in the tab order, and shown only to
// announce.
class Announcement : public QWidget
{
    Q_OBJECT
public:
    explicit Announcement(QWidget *window);

    QString text;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Says `text` to a screen reader at once, whatever has the focus, as a
// notification from `window`. Readers speak a new notification; a changed
// label or description they keep silent about (Orca with Qt 6.4).
void announce(QWidget *window, const QString &text);

// The last text announced from `window`, empty if none.
QString lastAnnouncement(QWidget *window);

} // namespace taltrove::shell
