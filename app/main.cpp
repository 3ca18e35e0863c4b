#include "command_line.h"
#include "all_pages.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    // The command line answers --help, --version and unattended work
    // itself; anything else starts the wizard.
    if (const auto status = taltrove::cli::run(argc, argv))
        return *status;
    return taltrove::shell::run(argc, argv, taltrove::pages::addAllPages);
}
