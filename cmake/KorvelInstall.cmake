# The installed tree, as packagers and downstream developers use it. Every installed file belongs
# to one component, which is also one Debian package (korvel_install_finish):
#   runtime   the shared libraries and the plug-ins they load
#   dev       public headers, the libraries' link names, the CMake package and the .pc files
#   php       the PHP modules and their .ini files
#   programs  the programs and their man pages
include(CMakePackageConfigHelpers)

# Public headers go beneath one folder named after the project, never as generic top folders
# (platform/, rdbms/) of the system's include directory; the CMake package and the .pc files add
# it to their users' include path, so the headers are included as in this tree.
set(KORVEL_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/korvel")
set(KORVEL_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Korvel")
set(KORVEL_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# A library folder that the loader searches anyway needs no RUNPATH (a distribution's packages
# carry none); anywhere else installed objects find our libraries relative to their own folder,
# so any prefix works without ldconfig or LD_LIBRARY_PATH.
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set(KORVEL_SYSTEM_LIBDIR ON)
else()
  set(KORVEL_SYSTEM_LIBDIR OFF)
endif()

# Relative install folders are measured beneath a stand-in prefix: the RUNPATH then holds for
# whatever prefix the install is given.
function(_korvel_install_path folder out)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  elseif(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  else()
    set(${out} "/korvel-prefix/${folder}" PARENT_SCOPE)
  endif()
endfunction()

# korvel_install_rpath(<target> <install folder of the target>)
# The target, once installed, finds the libraries of the library folder through $ORIGIN.
function(korvel_install_rpath target folder)
  if(KORVEL_SYSTEM_LIBDIR)
    return()
  endif()
  _korvel_install_path("${folder}" from)
  _korvel_install_path("${CMAKE_INSTALL_LIBDIR}" to)
  if(IS_ABSOLUTE "${folder}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(to "${CMAKE_INSTALL_FULL_LIBDIR}")
  endif()
  file(RELATIVE_PATH rel "${from}" "${to}")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${rel}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  set_property(GLOBAL APPEND PROPERTY KORVEL_INSTALLED_TARGETS ${target})
endfunction()

# korvel_install_binary(<target> COMPONENT <component> DESTINATION <folder> [MAN <page.N>...])
# Installs a program, plug-in or module built here with its RUNPATH, and its man pages.
function(korvel_install_binary target)
  cmake_parse_arguments(A "" "COMPONENT;DESTINATION" "MAN" ${ARGN})
  korvel_install_rpath(${target} "${A_DESTINATION}")
  set_property(GLOBAL APPEND PROPERTY KORVEL_INSTALLED_TARGETS ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    install(TARGETS ${target} RUNTIME DESTINATION "${A_DESTINATION}" COMPONENT ${A_COMPONENT})
    set_property(GLOBAL APPEND PROPERTY KORVEL_INSTALLED_PROGRAMS ${target})
  else()
    install(TARGETS ${target} LIBRARY DESTINATION "${A_DESTINATION}" COMPONENT ${A_COMPONENT})
  endif()
  foreach(page IN LISTS A_MAN)
    get_filename_component(page "${page}" ABSOLUTE)
    string(REGEX MATCH "[0-9]$" section "${page}")
    install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}"
      COMPONENT ${A_COMPONENT})
  endforeach()
endfunction()

# _korvel_install_library(<target> <output name> <public include folder or ""> <export header
#                         path> <public deps>)
# A shared library: the library (runtime), its link name, headers, .pc file and place in the
# CMake package Korvel as Korvel::<name> (dev), <name> being the target's name without
# "korvel_" (korvel_runtime: Korvel::runtime, pkg-config module korvel-runtime).
function(_korvel_install_library target output_name include_dir export_header public_deps)
  string(REGEX REPLACE "^korvel_" "" name "${target}")
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} KORVEL_PC_NAME korvel-${name})
  add_library(Korvel::${name} ALIAS ${target})
  korvel_install_rpath(${target} "${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${target} EXPORT KorvelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY KORVEL_EXPORTED_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY KORVEL_EXPORTED_LIBRARIES ${output_name})
  if(include_dir)
    install(DIRECTORY "${include_dir}/" DESTINATION "${KORVEL_INCLUDE_INSTALL_DIR}" COMPONENT dev)
  endif()
  get_filename_component(hdr_dir "${export_header}" DIRECTORY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/generated/${export_header}"
    DESTINATION "${KORVEL_INCLUDE_INSTALL_DIR}/${hdr_dir}" COMPONENT dev)

  # The .pc file: our libraries it builds on by their modules, unixODBC by its own.
  set(requires)
  foreach(dep IN LISTS public_deps)
    if(dep STREQUAL "ODBC::ODBC")
      list(APPEND requires odbc)
    elseif(TARGET ${dep})
      get_target_property(pc ${dep} KORVEL_PC_NAME)
      if(pc)
        list(APPEND requires ${pc})
      endif()
    endif()
  endforeach()
  list(JOIN requires " " KORVEL_PC_REQUIRES)
  set(KORVEL_PC_NAME korvel-${name})
  set(KORVEL_PC_LIBRARY ${output_name})
  # Relocatable: the prefix is found from the .pc file's own folder.
  _korvel_install_path("${KORVEL_PKGCONFIG_INSTALL_DIR}" pc_dir)
  _korvel_install_path("." prefix)
  file(RELATIVE_PATH KORVEL_PC_TO_PREFIX "${pc_dir}" "${prefix}")
  if(KORVEL_SYSTEM_LIBDIR)
    set(KORVEL_PC_RPATH "")
  else()
    set(KORVEL_PC_RPATH " -Wl,-rpath,\${libdir}")
  endif()
  set(pc_file "${CMAKE_BINARY_DIR}/pkgconfig/korvel-${name}.pc")
  configure_file("${KORVEL_CMAKE_DIR}/install/korvel.pc.in" "${pc_file}" @ONLY)
  install(FILES "${pc_file}" DESTINATION "${KORVEL_PKGCONFIG_INSTALL_DIR}" COMPONENT dev)
endfunction()

# korvel_install_finish(): called once, at the end of the top-level CMakeLists.txt. The CMake
# package Korvel, the Debian packages (cpack -G DEB) and the test of the installed tree.
function(korvel_install_finish)
  get_property(exported GLOBAL PROPERTY KORVEL_EXPORTED_TARGETS)
  install(EXPORT KorvelTargets NAMESPACE Korvel:: DESTINATION "${KORVEL_CMAKE_INSTALL_DIR}"
    COMPONENT dev)
  set(KORVEL_COMPONENTS "${exported}")
  configure_package_config_file("${KORVEL_CMAKE_DIR}/install/KorvelConfig.cmake.in"
    "${CMAKE_BINARY_DIR}/cmake-package/KorvelConfig.cmake"
    INSTALL_DESTINATION "${KORVEL_CMAKE_INSTALL_DIR}")
  # 0.x releases change their interface from one minor version to the next.
  write_basic_package_version_file("${CMAKE_BINARY_DIR}/cmake-package/KorvelConfigVersion.cmake"
    COMPATIBILITY SameMinorVersion)
  install(FILES "${CMAKE_BINARY_DIR}/cmake-package/KorvelConfig.cmake"
    "${CMAKE_BINARY_DIR}/cmake-package/KorvelConfigVersion.cmake"
    DESTINATION "${KORVEL_CMAKE_INSTALL_DIR}" COMPONENT dev)
  install(FILES "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/README.md"
    "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT runtime)

  _korvel_debian_packages()

  # The layout as this configuration installs it, for the test (the cache leaves some folders
  # empty when they hold their defaults).
  if(KORVEL_SYSTEM_LIBDIR)
    set(system_libdir 1)
  else()
    set(system_libdir 0)
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/install-layout.sh"
    "libdir='${CMAKE_INSTALL_LIBDIR}'\n"
    "includedir='${CMAKE_INSTALL_INCLUDEDIR}'\n"
    "mandir='${CMAKE_INSTALL_MANDIR}'\n"
    "extdir='${KORVEL_PHP_EXTENSION_INSTALL_DIR}'\n"
    "inidir='${KORVEL_PHP_INI_INSTALL_DIR}'\n"
    "system_libdir=${system_libdir}\n")
  if(NOT KORVEL_TESTS)
    return()
  endif()
  # The tree installed by the test: in a sanitizer build the one built without sanitizers
  # (korvel_php_finish builds every installed target there too), which the PHP CLI and
  # programs built elsewhere can load.
  if(TARGET korvel_nosan)
    set(tree "${CMAKE_BINARY_DIR}/nosan")
  else()
    set(tree "${CMAKE_BINARY_DIR}")
  endif()
  get_property(programs GLOBAL PROPERTY KORVEL_ANSWERING_PROGRAMS)
  get_property(modules GLOBAL PROPERTY KORVEL_INSTALLED_PHP_MODULES)
  list(JOIN programs " " programs)
  list(JOIN modules " " modules)
  korvel_ctest(NAME install LABEL install
    COMMAND "${KORVEL_CMAKE_DIR}/install/check-install" "${tree}" "${CMAKE_COMMAND}"
            "${KORVEL_PHP_EXECUTABLE}" "${CMAKE_CXX_COMPILER}" "${KORVEL_CMAKE_DIR}/install/consumer"
            "${programs}" "${modules}"
    ENVIRONMENT "KORVEL_VERSION=${PROJECT_VERSION}")
  set_tests_properties(install PROPERTIES TIMEOUT 600 COST 200)
endfunction()

# The components as Debian packages, split as a distribution splits them, with the packages
# they need found by dpkg-shlibdeps and those of the headers named here.
function(_korvel_debian_packages)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME korvel)
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_CONTACT "Korvel developers <korvel-dev@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Native components of the Korvel web-hosting panel")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # The layout chosen at configure time (libdir, PHP's folders) holds for that prefix only.
  set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CPACK_COMPONENTS_ALL runtime dev php programs)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debug information stays in the build tree, as a distribution moves it to -dbgsym packages.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # Our own libraries, needed by the other packages, are known from the runtime package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/runtime/${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libkorvel${PROJECT_VERSION_MAJOR}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # A shlibs file: packages built against the libraries depend on this version or later.
  # Written here: CPack's own would also list the plug-ins and PHP modules of the other
  # packages, which have no soname. (CPack runs ldconfig from the package's scripts itself.)
  get_property(libraries GLOBAL PROPERTY KORVEL_EXPORTED_LIBRARIES)
  set(shlibs "")
  foreach(library IN LISTS libraries)
    string(APPEND shlibs "lib${library} ${PROJECT_VERSION_MAJOR} "
      "libkorvel${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/debian-runtime/shlibs" "${shlibs}")
  # On an upgrade: a registry made by an older libxib is brought up to date by the first process
  # whose account may alter it, else refused at open until xib-registry-setup has run on it.
  file(WRITE "${CMAKE_BINARY_DIR}/debian-runtime/postinst"
    "#!/bin/sh\nset -e\n"
    "if [ \"$1\" = configure ] && [ -n \"$2\" ]; then\n"
    "  echo 'libxib was upgraded: run \"xib-registry-setup <registry configuration file>\" (package korvel-tools) as root on each Xib registry to bring its tables up to date; a registry left older is refused at open.'\n"
    "fi\n")
  file(CHMOD "${CMAKE_BINARY_DIR}/debian-runtime/postinst"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian-runtime/shlibs"
    "${CMAKE_BINARY_DIR}/debian-runtime/postinst")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Korvel native components: shared libraries\n libxib, sqlweave with its MySQL dialect, and the runtime and registry libraries\n beneath them.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME "libkorvel-dev")
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)
  # The public headers include unixODBC's and Boost's.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "unixodbc-dev, libboost-dev (>= 1.74)")
  set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Korvel native components: development files\n Headers, the CMake package Korvel and pkg-config files of libxib and sqlweave.")
  set(CPACK_DEBIAN_PHP_PACKAGE_NAME "php-korvel")
  set(CPACK_DEBIAN_PHP_PACKAGE_SECTION php)
  set(CPACK_COMPONENT_PHP_DEPENDS runtime)
  # The extension folder and .ini layout of Debian's PHP 8.2.
  set(CPACK_DEBIAN_PHP_PACKAGE_DEPENDS "php8.2-common, phpapi-20220829")
  set(CPACK_COMPONENT_PHP_DESCRIPTION
    "Korvel native components: PHP 8.2 modules\n xib_php, korvel_util and latchd; enable them with phpenmod.")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "korvel-tools")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION admin)
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime)
  set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "Korvel native components: programs\n xib-registry-setup, xib-registry-marks, the Ignix launcher and the panel service stand-in.")

  # Each package carries the licence as Debian wants it: share/doc/<package>/copyright, in the
  # machine-readable format (the licence's text indented, blank lines as " .").
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " KORVEL_LICENSE_TEXT " ${license}")
  configure_file("${KORVEL_CMAKE_DIR}/install/copyright.in" "${CMAKE_BINARY_DIR}/debian-copyright"
    @ONLY)
  foreach(component IN ITEMS runtime dev php programs)
    string(TOUPPER "${component}" upper)
    install(FILES "${CMAKE_BINARY_DIR}/debian-copyright" RENAME copyright
      DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}"
      COMPONENT ${component})
  endforeach()

  # Files under /etc are the administrator's once installed.
  get_property(inis GLOBAL PROPERTY KORVEL_INSTALLED_PHP_INIS)
  if(inis)
    list(JOIN inis "\n" conffiles)
    file(WRITE "${CMAKE_BINARY_DIR}/debian-php/conffiles" "${conffiles}\n")
    set(CPACK_DEBIAN_PHP_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian-php/conffiles")
  endif()
  include(CPack)
endfunction()
