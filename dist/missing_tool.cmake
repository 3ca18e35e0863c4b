# Stands in for a packaging check whose tool is not installed, so that the
# check fails and says what to install rather than disappearing:
#   cmake -DTOOL=<name> -DPACKAGE=<Debian package> -P missing_tool.cmake
message(FATAL_ERROR "${TOOL} is not installed, so this check cannot run: "
    "install the Debian package ${PACKAGE} (tools/quickstart.sh test does) and configure again")
