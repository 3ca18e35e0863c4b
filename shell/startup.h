#pragma once

#include "page_registry.h"

class QFont;

namespace taltrove::shell {

// The one interface font and the window icon, for the whole application.
void applyLook();
QFont interfaceFont();

// Creates the application, the page objects (through addForms) and shows
// the Welcome page; returns when the program ends.
int run(int argc, char **argv, const FormSetup &addForms);

} // namespace taltrove::shell
