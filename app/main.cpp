#include "command_line.h"
#include "all_pages.h"
#include "startup.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The command line answers --help, --version and unattended work
    // itself; anything else starts the wizard.
    if (const auto status = taltrove::cli::run(argc, argv))
        return *status;
    return taltrove::shell::run(argc, argv, [](taltrove::shell::PageRegistry &registry) {
        // Read from the application: on Windows only it has the command line
        // as typed, whatever the code page.
        return taltrove::pages::addAllPages(registry,
                                            taltrove::cli::wizardDirectory(QCoreApplication::arguments()));
    });
}
