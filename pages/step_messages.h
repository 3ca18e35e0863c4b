#pragma once

#include <QString>

namespace taltrove::pages {

// A message that names paths must fit on the screen whatever their length,
// so that the message box keeps its OK button in view: a path longer than
// `limit` characters loses its middle to an ellipsis.
QString shortPath(const QString &path, int limit = 72);

// The same for every quoted path in a reason text.
QString shortPaths(const QString &reason, int limit = 72);

} // namespace taltrove::pages
