# `cpack -G DEB` in the build folder: one Debian package of everything `cmake --install` puts in place,
# installed under /usr, its dependencies found by dpkg-shlibdeps from the programs and the library.
set(CPACK_PACKAGE_NAME trevalise)
set(CPACK_PACKAGE_VENDOR "Trevalise Limited")
set(CPACK_PACKAGE_CONTACT "Trevalise Limited <support@trevalise.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Point-of-sale bridge to the web store: the TrevaliseCommerce library and the Slipwise packing lists")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt SQL drivers are plugins loaded at run time, so dpkg-shlibdeps cannot see them: SQLite is the
# default database; ODBC (with FreeTDS) is how a SQL Server back office is reached.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-odbc, tdsodbc")
include(CPack)
