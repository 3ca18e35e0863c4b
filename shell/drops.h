#pragma once

// Files dragged onto a window: which of them are the user's local files,
// how the drop is taken, and how they are named in a message.

#include <QStringList>

class QDropEvent;
class QMimeData;

namespace taltrove::shell {

// The local files and folders a drag carries, as the file dialog writes
// a path; nothing else it may carry.
QStringList localPaths(const QMimeData *data);
// Takes a drop as a copy, or else as a link; never as a move.
bool acceptWithoutMove(QDropEvent *event);
// What was dropped, for a message: each path in quotes, shortened and on
// one line; the first three of many, and how many more.
QString droppedNames(const QStringList &paths);

} // namespace taltrove::shell
