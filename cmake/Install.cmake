# What `cmake --install` puts where, and the two Debian packages CPack makes of it (paths
# relative to the prefix, /usr in the packages): xtavolin (the component "runtime") gets the
# programs, the library, the demo, the manual pages, the documents and the kiosk unit;
# xtavolin-dev ("development") the headers, the static libraries and the build files.
#   bin/xtavolin-host, bin/xtavolin-panel, bin/xtavolin-users, bin/xtavolin-migrate   the programs
#   <libdir>/xtavolin/Tavolin.so                     the control library (hosts dlopen it)
#   <libdir>/libxtavolin_*.a                         what a host links to meet the library
#   include/xtavolin/{vb,base,interfaces,elements,library}/*.h   the host interfaces
#   <libdir>/cmake/XTavolin/, <libdir>/pkgconfig/xtavolin.pc   for a customer's host build
#   share/xtavolin/demo/                             the demo installation (copy it to use it)
#   share/man/man{1,5,8}/, share/doc/xtavolin/       manual pages (Manuals.cmake), documents
#   ../lib/systemd/system/xtavolin-kiosk.service     the kiosk unit (/lib/systemd/system)
# The programs find the library and the demo relative to their own folder (host/Locations.h).
include(CMakePackageConfigHelpers)

set(xt_module_dir ${CMAKE_INSTALL_LIBDIR}/xtavolin)
set(xt_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/XTavolin)
set(xt_demo_dir ${CMAKE_INSTALL_DATADIR}/xtavolin/demo)

# The programs.
install(TARGETS xtavolin-host xtavolin-users xtavolin-migrate
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT runtime)
if(TARGET xtavolin-panel)
  install(TARGETS xtavolin-panel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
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
install(TARGETS Tavolin EXPORT XTavolinTargets LIBRARY DESTINATION ${xt_module_dir}
        COMPONENT runtime)
install(TARGETS xt_library_interface xt_elements xt_interfaces xt_base xt_vb
        EXPORT XTavolinTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# A stripping install (CPack's) strips programs and modules but leaves static libraries as
# they are: their debug sections go here, as Debian's dh_strip does for a -dev package.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB xt_archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libxtavolin_*.a\")
    foreach(archive IN LISTS xt_archives)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${archive}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/vb ${PROJECT_SOURCE_DIR}/src/base
                  ${PROJECT_SOURCE_DIR}/src/interfaces ${PROJECT_SOURCE_DIR}/src/elements
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xtavolin COMPONENT development
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/src/library/Library.h ${PROJECT_SOURCE_DIR}/src/library/Registry.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xtavolin/library COMPONENT development)

install(EXPORT XTavolinTargets NAMESPACE XTavolin:: DESTINATION ${xt_config_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/XTavolinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/XTavolinConfig.cmake INSTALL_DESTINATION ${xt_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/XTavolinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/XTavolinConfig.cmake
              ${PROJECT_BINARY_DIR}/XTavolinConfigVersion.cmake
        DESTINATION ${xt_config_dir} COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so an installation under any
# prefix (or unpacked into any root) describes itself.
file(RELATIVE_PATH xt_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" xt_pc_to_prefix "${xt_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/xtavolin.pc.in ${PROJECT_BINARY_DIR}/xtavolin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/xtavolin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The demo installation: its sources as the build copies them, and the limits database the
# build makes (not the build tree's copy, which the programs may have changed).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${xt_demo_dir} COMPONENT runtime
        PATTERN CMakeLists.txt EXCLUDE PATTERN README.md EXCLUDE PATTERN limits.sql EXCLUDE
        PATTERN .gitattributes EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/demo/Tavolin/Tavolin.mdb DESTINATION ${xt_demo_dir}/Tavolin
        COMPONENT runtime)
# The documents, the manual pages and the kiosk unit. A Debian package's copyright and
# changelog go into the documents of each package.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xtavolin
        COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xtavolin
        COMPONENT runtime FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN man EXCLUDE)
set(xt_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${xt_changelog}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${xt_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(xt_changelog ALL DEPENDS ${xt_changelog})
foreach(pair "runtime;xtavolin" "development;xtavolin-dev")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${xt_changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()
# Debian 12 keeps its units in /lib/systemd/system, one up from the prefix /usr.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/xtavolin-kiosk.service
        DESTINATION ../lib/systemd/system COMPONENT runtime)
include(${CMAKE_CURRENT_LIST_DIR}/Manuals.cmake)

# The Debian packages (scripts/package): xtavolin with its run-time dependencies found by
# dpkg-shlibdeps, the fonts the screens are drawn with, Qt's Wayland platform and the kiosk
# compositor (Debian's cage does not start without Xwayland, and does not depend on it);
# xtavolin-dev with the build files of a customer's host.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xtavolin)
set(CPACK_PACKAGE_VENDOR "XTavolin")
set(CPACK_PACKAGE_CONTACT "XTavolin maintainers <maintainers@xtavolin.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME xtavolin)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The kiosk's seat: a logind session through PAM (libpam-systemd, which talks to logind over
# D-Bus) and polkit, without which logind refuses cage the session's devices; Mesa's EGL and
# DRI drivers, for cage's renderer on the GPU (only recommended by the EGL and GBM libraries);
# procps for the unit's stop (pkill). A root made with --no-install-recommends lacks each of them.
set(xt_kiosk_seat "libpam-systemd, dbus, polkitd, libegl-mesa0, libgl1-mesa-dri, procps")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "adduser, fonts-dejavu-core, fonts-urw-base35, qt6-wayland, cage, xwayland, ${xt_kiosk_seat}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "operator screens of a production line: programs, library, kiosk\n"
  "The control library Tavolin.so with the presets screen and the machine\n"
  "overview, the headless host xtavolin-host for commissioning scripts, the\n"
  "operator panel xtavolin-panel, the users administration xtavolin-users,\n"
  "a demo installation of a three-machine line, the manual pages, and the\n"
  "unit xtavolin-kiosk.service that runs the panel full screen at boot.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME xtavolin-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The CMake package names the library of the runtime package, of the same version.
# base/VariantJson.h includes nlohmann/json.hpp.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "xtavolin (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), nlohmann-json3-dev")
# A host built against the static interface libraries needs only a C++20 compiler and these.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkg-config, cmake")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "operator screens of a production line: files to build a host\n"
  "The headers of the host interfaces (value model, element model, the\n"
  "interfaces of the outside components, the library's ids), their static\n"
  "libraries, and the CMake package XTavolin and pkg-config file xtavolin\n"
  "for building a host of one's own that loads Tavolin.so.")
include(CPack)
