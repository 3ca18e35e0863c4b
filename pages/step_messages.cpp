/*
 * Shortens paths for messages: shortPath keeps a long path's head and tail around an ellipsis, and
 * shortPaths applies it to each double-quoted run in a reason text.
 */
#include "step_messages.h"

#include <QRegularExpression>

namespace taltrove::pages {

QString shortPath(const QString &path, int limit)
{
    if (path.size() <= limit)
        return path;
    // With the default limit of 72, head is 35 and tail is 36, so with the ellipsis the result is
    // 72 characters.
    qsizetype head = (limit - 1) / 2;
    qsizetype tail = limit - 1 - head;
    // Never cut a character that takes two code units in half.
    if (path[head - 1].isHighSurrogate())
        --head;
    if (path[path.size() - tail].isLowSurrogate())
        --tail;
    return path.left(head) + QChar(0x2026) + path.right(tail);
}

QString shortPaths(const QString &reason, int limit)
{
    // A quoted run ends at the next quote and never spans a newline; text between runs is copied
    // unchanged.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"\\n]*)\""));
    QString shortened;
    qsizetype from = 0;
    for (auto it = quoted.globalMatch(reason); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        shortened += reason.mid(from, match.capturedStart() - from);
        shortened += u'"' + shortPath(match.captured(1), limit) + u'"';
        from = match.capturedEnd();
    }
    return shortened + reason.mid(from);
}

} // namespace taltrove::pages
