# Debian packages (`make package`, CPack), one per install component:
#   libvesk1     the shared library
#   libvesk-dev  the static library, the headers, the CMake package, the
#                pkg-config file, the guide, the examples and the reference
#   varnotte     the disclaimer door with its data files, and the BBS tools
# `make package` configures a build of its own with the prefix /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "varnotte")
set(CPACK_PACKAGE_CONTACT "varnotte maintainers <varnotte@varnotte.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev door)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# Each binary package's library dependencies, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libvesk${PROJECT_VERSION_MAJOR})
set(CPACK_COMPONENT_LIB_DESCRIPTION "vesk door kit: the shared library\n The door-services library for RemoteAccess 2.x compatible BBS doors on Linux.")
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvesk-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION "vesk door kit: headers, static library, CMake and pkg-config files\n Everything to build a door on vesk: include/vesk, libvesk.a, find_package(vesk),\n pkg-config vesk, the guide and the examples.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libvesk${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), libtelnet-dev, libncurses-dev, pkg-config")

set(CPACK_DEBIAN_DOOR_PACKAGE_NAME varnotte)
set(CPACK_COMPONENT_DOOR_DESCRIPTION "varnotte disclaimer door and the vesk BBS tools\n The disclaimer door for RemoteAccess 2.x compatible BBSes, with vesk-bridge\n (DOOR32.SYS, DOOR.SYS), vesk-watch, bbs-sim and the other tools.")
set(CPACK_DEBIAN_DOOR_PACKAGE_SECTION comm)

include(CPack)
