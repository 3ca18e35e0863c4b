#include "forms_setup.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    return taltrove::shell::run(argc, argv, taltrove::pages::addForms);
}
