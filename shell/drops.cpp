#include "drops.h"

#include "step_messages.h"
#include "step_report.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace taltrove::shell {

// The local files and folders a drag carries, as the file dialog writes a
// path. A web address or other data is not for this page, nor is a name
// whose bytes were not valid text: decoded, it would name another file.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.isEmpty() && !path.contains(QChar::ReplacementCharacter))
            paths << QDir::toNativeSeparators(path);
    }
    return paths;
}

// Takes a drop as a copy, or else as a link: the page only notes a path.
// Never as a move, after which the source would delete the user's file.
bool acceptWithoutMove(QDropEvent *event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions().testFlag(action)) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

// What was dropped, for a message: each path in quotes, shortened and on
// one line; the first three of many, and how many more.
QString droppedNames(const QStringList &paths)
{
    const qsizetype shown = paths.size() > 4 ? 3 : paths.size();
    QStringList names;
    for (const QString &path : paths.first(shown))
        names << u'"' + installer::shortPath(installer::escapedForLine(path)) + u'"';
    if (shown < paths.size())
        return names.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(paths.size() - shown);
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace taltrove::shell
