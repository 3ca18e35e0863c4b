# Package settings. Included from the top-level CMakeLists.txt, because
# CPack writes its configuration for the whole build from where it is
# included. Build the Debian package with
#   cpack --config build/CPackConfig.cmake -G DEB -B build/package
# and the Windows zip, from the windows preset's build, with
#   cpack --config build-windows/CPackConfig.cmake -B build-windows/package

set(CPACK_PACKAGE_NAME taltrove)
# All four parts: CPack's default stops at major.minor.patch.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Taltrove developers")
set(CPACK_PACKAGE_CONTACT "Taltrove developers <taltrove@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
A small wizard that installs a skin into an instant-messaging client's
install folder: one GIF picture shown behind the contact list and three
WAV notification sounds. The files it replaces can be backed up first.
On Linux it reaches a messenger running under Wine through the Wine
prefix's drive mapping.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    # taltrove-1.0.0.0-win64.zip: one folder holding the program and all it
    # needs; unzip it and run taltrove.exe.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "taltrove-${PROJECT_VERSION}-win64")
elseif(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
endif()
# taltrove_1.0.0.0_amd64.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The layouts are fitted to Liberation Sans; other fonts still work.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
# dpkg-shlibdeps (from dpkg-dev) reads the real dependencies off the
# binary. Without it CPack takes only this list, so give the Qt libraries,
# libarchive and zlib by hand; on Debian 12 libqt6gui6 also carries the xcb
# platform plugin and the JPEG reader the banner needs.
find_program(TALTROVE_DPKG_SHLIBDEPS dpkg-shlibdeps)
# libsndfile is loaded only when the first sound is looked at, so no
# binary names it and dpkg-shlibdeps cannot see it: it is always given here.
if(TALTROVE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1 (>= 1.0.28)")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libqt6multimedia6 (>= 6.4), libarchive13 (>= 3.6), zlib1g (>= 1:1.2), libsndfile1 (>= 1.0.28)")
endif()

# A source package is the tree without Git data and build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
