# What `cmake --install` puts where, and the Debian package CPack makes of it (paths relative to
# the prefix, /usr in the package):
#   bin/xtavolin-host, bin/xtavolin-panel, bin/xtavolin-users, bin/xtavolin-migrate   the programs
#   <libdir>/xtavolin/Tavolin.so                     the control library (hosts dlopen it)
#   <libdir>/libxtavolin_*.a                         what a host links to meet the library
#   include/xtavolin/{vb,base,interfaces,elements,library}/*.h   the host interfaces
#   <libdir>/cmake/XTavolin/, <libdir>/pkgconfig/xtavolin.pc   for a customer's host build
#   share/xtavolin/demo/                             the demo installation (copy it to use it)
# The programs find the library and the demo relative to their own folder (host/Locations.h).
include(CMakePackageConfigHelpers)

set(xt_module_dir ${CMAKE_INSTALL_LIBDIR}/xtavolin)
set(xt_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/XTavolin)
set(xt_demo_dir ${CMAKE_INSTALL_DATADIR}/xtavolin/demo)

# The programs.
install(TARGETS xtavolin-host xtavolin-users xtavolin-migrate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET xtavolin-panel)
  install(TARGETS xtavolin-panel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The library and the host side of its interfaces, exported as XTavolin::Tavolin (the module,
# for its path) and XTavolin::interface (ids, type information, and below it the element
# model, the interfaces of the outside components, the file seam and the value model). The
# engines and our runtime stay inside the library and the programs: a customer's host gets
# none of them and needs neither SQLite nor libmodbus.
set_target_properties(xt_vb PROPERTIES OUTPUT_NAME xtavolin_vb EXPORT_NAME vb)
set_target_properties(xt_base PROPERTIES OUTPUT_NAME xtavolin_base EXPORT_NAME base)
set_target_properties(xt_interfaces PROPERTIES OUTPUT_NAME xtavolin_interfaces
                                               EXPORT_NAME interfaces)
set_target_properties(xt_elements PROPERTIES OUTPUT_NAME xtavolin_elements EXPORT_NAME elements)
set_target_properties(xt_library_interface PROPERTIES OUTPUT_NAME xtavolin_interface
                                                      EXPORT_NAME interface)
install(TARGETS Tavolin EXPORT XTavolinTargets LIBRARY DESTINATION ${xt_module_dir})
install(TARGETS xt_library_interface xt_elements xt_interfaces xt_base xt_vb
        EXPORT XTavolinTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/vb ${PROJECT_SOURCE_DIR}/src/base
                  ${PROJECT_SOURCE_DIR}/src/interfaces ${PROJECT_SOURCE_DIR}/src/elements
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xtavolin FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/src/library/Library.h ${PROJECT_SOURCE_DIR}/src/library/Registry.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xtavolin/library)

install(EXPORT XTavolinTargets NAMESPACE XTavolin:: DESTINATION ${xt_config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/XTavolinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/XTavolinConfig.cmake INSTALL_DESTINATION ${xt_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/XTavolinConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/XTavolinConfig.cmake
              ${PROJECT_BINARY_DIR}/XTavolinConfigVersion.cmake
        DESTINATION ${xt_config_dir})

# pkg-config: the prefix is found from the file's own place, so an installation under any
# prefix (or unpacked into any root) describes itself.
file(RELATIVE_PATH xt_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" xt_pc_to_prefix "${xt_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/xtavolin.pc.in ${PROJECT_BINARY_DIR}/xtavolin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/xtavolin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The demo installation: its sources as the build copies them, and the limits database the
# build makes (not the build tree's copy, which the programs may have changed).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${xt_demo_dir}
        PATTERN CMakeLists.txt EXCLUDE PATTERN README.md EXCLUDE PATTERN limits.sql EXCLUDE
        PATTERN .gitattributes EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/demo/Tavolin/Tavolin.mdb DESTINATION ${xt_demo_dir}/Tavolin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xtavolin)

# The Debian package (scripts/package): one package with everything above, its run-time
# dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xtavolin)
set(CPACK_PACKAGE_VENDOR "XTavolin")
set(CPACK_PACKAGE_CONTACT "XTavolin maintainers <xtavolin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Operator screens of a production line: control library, headless host, operator panel")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The control library Tavolin.so with the presets screen and the machine overview, the\n"
  "headless host xtavolin-host for commissioning scripts, the operator panel, the headers\n"
  "and build files for a customer's host, and a demo installation of a three-machine line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A host built against the static interface libraries needs only a C++20 compiler and these.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config")
include(CPack)
