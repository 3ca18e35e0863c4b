#pragma once

#include "page_registry.h"

class QFont;

namespace taltrove::shell {

// The one interface font and the window icon, for the whole application.
void applyLook();
QFont interfaceFont();

// Creates the application, the page objects (through addPages) and shows
// the page it names first; returns when the program ends.
int run(int argc, char **argv, const FormSetup &addPages);

} // namespace taltrove::shell
