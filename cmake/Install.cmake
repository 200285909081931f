# Installation as a Linux program: the programs in bin/, a man page for
# each in share/man/man1/, the table and search reference in share/doc/kestrin/;
# and the Debian package built from the same rules (`cpack -G DEB`).
include(GNUInstallDirs)

# The man pages are made at build time: KestrinQuery's takes its section on
# tables and full-text expressions from docs/schema.txt, the one source of
# those facts, and every page gets the project's version.
set(KESTRIN_MAN_PAGES KestrinQuery KestrinMicHelper kestrin-sample kestrin-mcp)
set(man_outputs "")
foreach(page ${KESTRIN_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in)
  set(output ${CMAKE_BINARY_DIR}/man/${page}.1)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output} -DSCHEMA=${CMAKE_SOURCE_DIR}/docs/schema.txt
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/docs/schema.txt ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Man page ${page}.1")
  list(APPEND man_outputs ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})

foreach(program KestrinQuery KestrinMicHelper kestrin-sample kestrin-mcp)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/schema.txt DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrin)

# `make deb`: build/kestrin_<version>_<arch>.deb, its dependencies found by
# dpkg-shlibdeps from the installed programs rather than listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrin developers <kestrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SQL over a screen recorder's index, and its microphone helper")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
