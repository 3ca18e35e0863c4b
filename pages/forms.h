#pragma once

#include <QString>

namespace taltrove::forms {

// Every window is reached by its form name, which is also its objectName.
inline const QString Welcome = QStringLiteral("skin");
inline const QString Information = QStringLiteral("skin2");
inline const QString Directory = QStringLiteral("skin3");
inline const QString Setup = QStringLiteral("skin4");
inline const QString Install = QStringLiteral("skin5");
inline const QString Done = QStringLiteral("skin6");
inline const QString ChangeDirectory = QStringLiteral("addir");

} // namespace taltrove::forms
