# What "cmake --install" puts into the prefix besides the host program, its manual page and
# completion, and the forms (each installed beside the rules that build it): the library the
# form's macros load (with the core beneath it and the window module it loads on demand), its
# two headers, a pkg-config file for hosts that build against it, and
# the README with the pictures and the example it shows.
install(TARGETS varnel_shared varnel_base varnel_window_module
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/varnel.h ${CMAKE_SOURCE_DIR}/include/varnel_host.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The pkg-config file finds the prefix from where it lies, so that the installation can move.
file(RELATIVE_PATH VARNEL_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(${CMAKE_CURRENT_LIST_DIR}/varnel.pc.in ${CMAKE_BINARY_DIR}/varnel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/varnel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB doc_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png ${CMAKE_SOURCE_DIR}/docs/*.xml)
install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
