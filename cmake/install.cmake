# cmake --install. Linux: the tool in bin/, the plug-in file (with the stand-in host
# library it imports) in <prefix>/lib/<multiarch>/optifix/, the GStreamer plug-in in
# GStreamer's plug-in folder for the prefix, the manual page, the bash completion and
# the documents. Windows builds: the plug-in file and the host users' text, which the
# Windows archive gathers from both builds.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  # GNUInstallDirs names the multiarch folder only for the prefix /usr; the tool and
  # GStreamer look in the same folder under any prefix.
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS optifix_plugin LIBRARY DESTINATION . RUNTIME DESTINATION .)
  # Notepad and the host users' other tools expect Windows line ends.
  configure_file(${PROJECT_SOURCE_DIR}/docs/windows-hosts.txt ${PROJECT_BINARY_DIR}/package/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE optifix_licence)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/LICENSE.txt CONTENT "${optifix_licence}" @ONLY
       NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_BINARY_DIR}/package/LICENSE.txt DESTINATION .)
  return()
endif()

set(OPTIFIX_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/optifix)
install(TARGETS optifix_plugin vcapcore LIBRARY DESTINATION ${OPTIFIX_INSTALL_PLUGIN_DIR})
# The plug-in file finds the host library beside itself, whoever loads it.
set_target_properties(optifix_plugin PROPERTIES INSTALL_RPATH "$ORIGIN")
if(TARGET optifix)
  install(TARGETS optifix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(RELATIVE_PATH optifix_plugin_from_tool ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${OPTIFIX_INSTALL_PLUGIN_DIR})
  target_compile_definitions(optifix PRIVATE OPTIFIX_INSTALLED_PLUGIN_DIR="${optifix_plugin_from_tool}")
endif()
if(TARGET gstoptifix)
  install(TARGETS gstoptifix LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
  # The GStreamer plug-in finds the plug-in file from its own folder likewise.
  file(RELATIVE_PATH optifix_plugin_from_gstreamer ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0
       ${CMAKE_INSTALL_PREFIX}/${OPTIFIX_INSTALL_PLUGIN_DIR})
  target_compile_definitions(gstoptifix PRIVATE OPTIFIX_INSTALLED_PLUGIN_DIR="${optifix_plugin_from_gstreamer}")
endif()
# Debian asks for a name and an address; whoever publishes the package names theirs. It
# signs the changelog's entries too.
set(OPTIFIX_PACKAGE_MAINTAINER "Optifix developers <optifix@example.org>" CACHE STRING
    "The Debian package's Maintainer field: a name and an address")
# The manual page and the changelog (in Debian's form, from CHANGELOG.md) compressed, as
# Debian's policy asks of both; -n keeps no name or time in the file, so two builds of the
# same tree give the same bytes.
find_program(OPTIFIX_GZIP gzip REQUIRED)
set(compressed ${PROJECT_BINARY_DIR}/compressed)
add_custom_command(OUTPUT ${compressed}/optifix.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/optifix.1 ${compressed}/optifix.1
  COMMAND ${OPTIFIX_GZIP} -9nf ${compressed}/optifix.1
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/optifix.1 VERBATIM)
add_custom_command(OUTPUT ${compressed}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -D CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -D OUTPUT=${compressed}/changelog
          -D PACKAGE=optifix -D MAINTAINER=${OPTIFIX_PACKAGE_MAINTAINER}
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${OPTIFIX_GZIP} -9nf ${compressed}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake VERBATIM)
set(optifix_compressed ${compressed}/optifix.1.gz ${compressed}/changelog.gz)
add_custom_target(optifix_compressed_docs ALL DEPENDS ${optifix_compressed})
install(FILES ${compressed}/optifix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/bash-completion/optifix DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/optifix)
install(FILES ${compressed}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/optifix)
# lintian's overrides of the package, each with its reason.
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME optifix)
# Debian's place for a package's licence.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/optifix RENAME copyright)
