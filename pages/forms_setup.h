#pragma once

namespace taltrove::shell {
class PageRegistry;
}

namespace taltrove::pages {

// Adds the page object of every form to the registry; no window is made.
void addForms(shell::PageRegistry &registry);

} // namespace taltrove::pages
