# Packages by CPack, made by scripts/package.sh into build/packages/: from the Linux
# build the Debian package (its dependencies found by dpkg-shlibdeps), from the 64-bit
# Windows build the archive of both plug-in files (the script names the 32-bit build
# as the archive's second project).
set(CPACK_PACKAGE_NAME optifix)
set(CPACK_PACKAGE_VENDOR "the Optifix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lens-correction filters: perspective distortion, vignetting, lens profiles")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Optifix-${PROJECT_VERSION}-windows)
  # The archive's files with their SHA-256 sums, written into the staging folder once
  # both builds are installed there.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_sums.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OPTIFIX_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # CPack puts the summary line before it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "The optifix tool corrects pictures (PNG, JPEG) and raw video through the\n"
      "Optifix plug-in file, the same file Windows capture hosts load, and finds\n"
      "a lens's distortion setting from photographs of a chessboard. The package\n"
      "also carries the GStreamer elements optifixdistortion, optifixvignetting\n"
      "and optifixprofile when they were built.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
endif()
include(CPack)
