# The Win32 zip (cpack --preset win32, in build/win32/packages/): the
# installed tree (cmake/IsisAcqInstall.cmake: bin/ with the DLLs,
# isisscan.exe, PIXDFLTN.DLL and its scanners/, include/, lib/ with the
# import libraries) in one folder isisacq-<version>-win32/, with
# README-deploy.txt (what goes beside an application), the copyright and
# the licence of the libtiff that libimgtk.dll holds.
set(isisacq_deploy_readme ${CMAKE_BINARY_DIR}/package/README-deploy.txt)
configure_file(${isisacq_packaging_dir}/win32/README-deploy.txt.in ${isisacq_deploy_readme}
  @ONLY NEWLINE_STYLE CRLF)
install(FILES ${isisacq_deploy_readme} ${isisacq_packaging_dir}/debian/copyright
  DESTINATION . COMPONENT lib)
install(FILES ${ISISACQ_WIN32_TIFF_DIR}/share/doc/libtiff/LICENSE.md
  DESTINATION licenses RENAME libtiff-LICENSE.md COMPONENT lib)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME isisacq-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# The debug information of the RelWithDebInfo build stays in build/win32.
set(CPACK_STRIP_FILES ON)
include(CPack)
