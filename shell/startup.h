#pragma once

#include "page_registry.h"

class QFont;

namespace taltrove::shell {

// The one interface font and the window icon, for the whole application.
void applyLook();
QFont interfaceFont();

// Whether the windows can be shown somewhere: false only when Qt is to use
// X11 or Wayland (as asked by QT_QPA_PLATFORM, or by default) and none of
// them has a display that takes a connection: tried here, before Qt, which
// would abort. Any other platform is left to Qt.
bool displayReachable();

// Creates the application, the page objects (through addPages) and shows
// the page it names first; returns when the program ends. With no display
// it says so on standard error and returns 1 at once.
int run(int argc, char **argv, const FormSetup &addPages);

} // namespace taltrove::shell
