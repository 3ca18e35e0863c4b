#pragma once

#include <QString>

namespace taltrove::shell {
class PageRegistry;
}

namespace taltrove::pages {

// Adds the page object of every form to the registry, without making any
// window, and returns the form shown at start: the Welcome page.
QString addAllPages(shell::PageRegistry &registry);

} // namespace taltrove::pages
