# The Debian package: the installed program (executables, desktop entry, metadata, icons, manual
# pages), with its library dependencies worked out from the executables by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tidewell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tidewell developers")
set(CPACK_PACKAGE_CONTACT "The Tidewell developers <feedback@tidewell.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export mail, calendars and contacts into one file for a handheld")
set(CPACK_PACKAGE_DESCRIPTION
    "Tidewell reads mail, appointments, contacts, tasks, journal entries and notes from\n\
folders on disk, shows the folders in a tree with check boxes, and writes the checked\n\
folders into one compact .twf file that a handheld client reads. Profiles remember the\n\
choice; the export also runs unattended.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tidewell.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
