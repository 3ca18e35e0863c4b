#pragma once

#include <QString>

#include <optional>

namespace taltrove::shell {
class PageRegistry;
}

namespace taltrove::pages {

// Adds the page object of every form to the registry, without making any
// window, and returns the form shown at start: the Welcome page. The
// Directory page starts with `directory` when one is given.
QString addAllPages(shell::PageRegistry &registry, const std::optional<QString> &directory = std::nullopt);

} // namespace taltrove::pages
