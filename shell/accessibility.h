#pragma once

#include <QFrame>
#include <QProgressBar>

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

// A progress bar that only the program moves. Qt hands a stock bar to the
// reader with a settable value and Increase and Decrease actions that do
// nothing; this one is read-only, without actions, and gives its value as
// text ("25%").
class ProgressDisplay : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressDisplay(QWidget *parent = nullptr);
};

} // namespace taltrove::shell
