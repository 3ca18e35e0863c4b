#include "step_messages.h"

#include <QRegularExpression>

namespace taltrove::pages {

QString shortPath(const QString &path, int limit)
{
    if (path.size() <= limit)
        return path;
    const int keep = (limit - 1) / 2;
    return path.left(keep) + QChar(0x2026) + path.right(limit - 1 - keep);
}

QString shortPaths(const QString &reason, int limit)
{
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
