# Installs a manual page of section 1 with a component, compressed as Debian keeps manual pages
# (gzip -9n: no name or time stamp inside, so the package is the same from every build).
include(GNUInstallDirs)
find_program(PICTAVIA_GZIP gzip REQUIRED)

function(pictavia_install_man_page source component)
  get_filename_component(name ${source} NAME)
  get_filename_component(absolute ${source} ABSOLUTE)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${absolute} ${copy}
    COMMAND ${PICTAVIA_GZIP} -9nf ${copy}
    DEPENDS ${absolute}
    VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
