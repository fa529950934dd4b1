# Read by cpack before it packs. Without dpkg-shlibdeps CPack would quietly write a package that
# depends on none of the libraries its programs link.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(PICTAVIA_SHLIBDEPS dpkg-shlibdeps)
  if(NOT PICTAVIA_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing: install the package dpkg-dev "
                        "(scripts/install-deps --package)")
  endif()
endif()
