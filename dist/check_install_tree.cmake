# Installs the build into a scratch prefix and checks that the desktop files
# hang together there: the menu entry names an icon that is installed, the
# AppStream data names a desktop file that is installed, the validators
# accept both, and the manual page and the Debian documents are in place.
# Run by ctest:
#   cmake -DBUILD_DIR=... -DPREFIX=... -DDESKTOP_FILE_VALIDATE=...
#         -DAPPSTREAMCLI=... -P check_install_tree.cmake

# A validator that is missing fails the check by name; it is never skipped.
if(NOT DESKTOP_FILE_VALIDATE)
    message(FATAL_ERROR "desktop-file-validate is not installed: install the Debian package "
        "desktop-file-utils (tools/quickstart.sh test does) and configure again")
endif()
if(NOT APPSTREAMCLI)
    message(FATAL_ERROR "appstreamcli is not installed: install the Debian package "
        "appstream (tools/quickstart.sh test does) and configure again")
endif()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
    OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

include(GNUInstallDirs)
set(share "${PREFIX}/${CMAKE_INSTALL_DATADIR}")

file(GLOB desktop_files "${share}/applications/*.desktop")
if(NOT desktop_files)
    message(FATAL_ERROR "no desktop file installed in ${share}/applications")
endif()
foreach(desktop IN LISTS desktop_files)
    file(STRINGS "${desktop}" icon_line REGEX "^Icon=")
    string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
    file(GLOB icons "${share}/icons/hicolor/*/apps/${icon}.png" "${share}/icons/hicolor/*/apps/${icon}.svg")
    if(NOT icons)
        message(FATAL_ERROR "${desktop}: Icon=${icon} matches no icon under ${share}/icons/hicolor")
    endif()
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate rejects ${desktop}")
    endif()
endforeach()

# validate-tree also checks the metainfo's launchable against the installed
# desktop files.
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${PREFIX}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli rejects the installed tree")
endif()

foreach(file "${CMAKE_INSTALL_MANDIR}/man1/taltrove.1.gz" "${CMAKE_INSTALL_DATADIR}/doc/taltrove/copyright"
             "${CMAKE_INSTALL_DATADIR}/doc/taltrove/changelog.gz")
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "${file} is not installed")
    endif()
endforeach()
