# Builds the Debian package from a finished build and has lintian check it:
# any error or warning fails. Run by ctest:
#   cmake -DCPACK=... -DLINTIAN=... -DCONFIG=<build>/CPackConfig.cmake
#         -DOUTPUT=<scratch folder> -P check_debian_package.cmake

file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -G DEB -B "${OUTPUT}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack could not build the package:\n${output}")
endif()
file(GLOB packages "${OUTPUT}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages, not one: ${packages}")
endif()

# Skins are read from archives: the package must bring libarchive.
find_program(DPKG_DEB dpkg-deb REQUIRED)
execute_process(COMMAND "${DPKG_DEB}" --field "${packages}" Depends
    RESULT_VARIABLE result OUTPUT_VARIABLE depends ERROR_VARIABLE depends)
if(NOT result EQUAL 0 OR NOT depends MATCHES "libarchive13")
    message(FATAL_ERROR "${packages} does not depend on libarchive13:\n${depends}")
endif()
# Nor play a sound without libsndfile, which it loads by name.
if(NOT depends MATCHES "libsndfile1")
    message(FATAL_ERROR "${packages} does not depend on libsndfile1:\n${depends}")
endif()

# --allow-root: CI runs as root, and lintian only reads the package.
execute_process(COMMAND "${LINTIAN}" --allow-root --fail-on error,warning "${packages}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lintian rejects ${packages}:\n${output}")
endif()
message(STATUS "lintian accepts ${packages}\n${output}")
