#include "command_line.h"
#include "all_pages.h"
#include "elevation.h"
#include "startup.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The helper that writes with administrator rights for a wizard.
    if (const auto status = taltrove::shell::runElevatedHelper(argc, argv))
        return *status;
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
