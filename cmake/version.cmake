# The project's one version, carried by everything we ship: a header for the code that
# reports it, a version resource in each Windows plug-in file and an ELF note in the
# Linux one (both readable from the file without loading it), and the tool's report.
# Included after the subdirectories: it adds to their targets.
configure_file(${PROJECT_SOURCE_DIR}/resources/optifix_version.h.in
               ${PROJECT_BINARY_DIR}/generated/optifix_version.h @ONLY)
add_library(optifix_version INTERFACE)
target_include_directories(optifix_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

if(WIN32)
  # Beside the string tables and dialogs; the Windows resource compiler reads UTF-8
  # with the script's code_page pragma.
  configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${PROJECT_BINARY_DIR}/generated/version.rc @ONLY)
  add_library(optifix_version_rc OBJECT ${PROJECT_BINARY_DIR}/generated/version.rc)
  target_link_libraries(optifix_plugin PRIVATE optifix_version_rc)
else()
  target_sources(optifix_plugin PRIVATE ${PROJECT_SOURCE_DIR}/resources/version_note.c)
  target_link_libraries(optifix_plugin PRIVATE optifix_version)
endif()

if(TARGET optifix)
  target_sources(optifix PRIVATE ${PROJECT_SOURCE_DIR}/tools/version_report.cpp)
  target_link_libraries(optifix PRIVATE optifix_version)
  # The tool reports the GStreamer its sibling plug-in was built against.
  if(TARGET gstoptifix)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(OPTIFIX_GSTREAMER QUIET gstreamer-1.0)
      if(OPTIFIX_GSTREAMER_VERSION)
        target_compile_definitions(optifix PRIVATE OPTIFIX_GSTREAMER_VERSION="${OPTIFIX_GSTREAMER_VERSION}")
      endif()
    endif()
  endif()
endif()
if(TARGET gstoptifix)
  target_link_libraries(gstoptifix PRIVATE optifix_version)
endif()
