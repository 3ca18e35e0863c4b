#pragma once

#include <QString>

namespace taltrove::pages {

// The author's addresses. Reserved example domains: they can never reach
// a real person.
inline const QString AuthorSite = QStringLiteral("https://quennard.example/");
inline const QString AuthorEmail = QStringLiteral("quennard@example.org");

} // namespace taltrove::pages
