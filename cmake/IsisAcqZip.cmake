# The Win32 zip (cpack --preset win32), built in IsisAcqPackage.cmake.
set(CPACK_GENERATOR ZIP)
include(CPack)
