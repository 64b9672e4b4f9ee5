# Where everything goes when installed, and the two Debian packages built from that (./ore package):
#   ore08100-server   ore-appserver (a daemon with its administration commands: sbin, section 8), its
#                     systemd unit, its configuration in /etc/ore08100
#   ore08100-station  ore-shell, the modules and host libraries, the report layouts, the menu entry
# Private libraries and modules live in the project's own folder under the library folder; the
# programs find them relative to themselves, so the tree works under any prefix.
include(GNUInstallDirs)

set(ORE_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/ore08100")
# ore-appserver needs only the data library: its own copy keeps the server package free of the
# station's, and the two packages free of a shared file.
set(ORE_INSTALL_SERVER_LIBDIR "${ORE_INSTALL_LIBDIR}/appserver")
# The report designer reads the shipped layouts from <program folder>/../share/ore/reports.
set(ORE_INSTALL_REPORTSDIR "${CMAKE_INSTALL_DATADIR}/ore/reports")

file(RELATIVE_PATH ORE_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${ORE_INSTALL_LIBDIR}")
file(RELATIVE_PATH ORE_BIN_TO_SERVER_LIB "/${CMAKE_INSTALL_SBINDIR}" "/${ORE_INSTALL_SERVER_LIBDIR}")
target_compile_definitions(ore-host PRIVATE ORE_INSTALLED_MODULE_DIR="${ORE_BIN_TO_LIB}")

set_target_properties(ore-shell PROPERTIES INSTALL_RPATH "\$ORIGIN/${ORE_BIN_TO_LIB}")
set_target_properties(ore-appserver PROPERTIES INSTALL_RPATH "\$ORIGIN/${ORE_BIN_TO_SERVER_LIB}")
set_target_properties(ore-data ore-widgets ore-reportengine ore-host ORE00610 ORE08100 PROPERTIES INSTALL_RPATH "\$ORIGIN")

install(TARGETS ore-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(TARGETS ore-data LIBRARY DESTINATION ${ORE_INSTALL_SERVER_LIBDIR} COMPONENT server)
install(TARGETS ore-shell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT station)
install(TARGETS ore-data ore-widgets ore-reportengine ore-host ORE00610 ORE08100
  LIBRARY DESTINATION ${ORE_INSTALL_LIBDIR} COMPONENT station)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/reports/ORE081 DESTINATION ${ORE_INSTALL_REPORTSDIR}
  COMPONENT station FILES_MATCHING PATTERN "*.orl")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ore08100.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ore08100.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT station)
# What software centres list (AppStream), and each program's completion for bash.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.example.ore08100.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/ore-shell
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/ore-appserver
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT server)
# lintian's verdicts that do not apply here, each with its reason in the file.
foreach(component server station)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/ore08100-${component}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()

# Configuration and the unit belong to the machine: under /usr they go to /etc and /lib beside it
# (as Debian has them), under any other prefix into the prefix itself. Decided when installing, so
# that "cmake --install --prefix" chooses; file(INSTALL) adds DESTDIR itself.
install(CODE [[
  set(_ore_root "${CMAKE_INSTALL_PREFIX}")
  if(CMAKE_INSTALL_PREFIX MATCHES "/usr/?$")
    get_filename_component(_ore_root "${_ore_root}/.." ABSOLUTE)
  endif()
  string(REGEX REPLACE "/$" "" _ore_root "${_ore_root}")
  set(ORE_SYSTEM_ROOT "${_ore_root}")
]] COMPONENT server)
foreach(item "ore-appserver.conf|etc/ore08100" "ore08100-appserver.service|lib/systemd/system")
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 name)
  list(GET item 1 dir)
  install(CODE "file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/${name}\" DESTINATION \"\${ORE_SYSTEM_ROOT}/${dir}\")"
    COMPONENT server)
endforeach()

# Debian's documentation files for each package: copyright, a compressed changelog and manual page.
set(ORE_PACKAGE_VERSION "${PROJECT_VERSION}")
set(ORE_PACKAGE_MAINTAINER "Equipe ORE08100 <ore08100@example.org>" CACHE STRING
  "Maintainer field of the Debian packages")
string(TIMESTAMP ORE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(ORE_PACKAGE_GZ)
foreach(source ${CMAKE_BINARY_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/ore-appserver.8
    ${PROJECT_SOURCE_DIR}/packaging/ore-shell.1)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${name}.gz
    COMMAND gzip -9nc ${source} > ${CMAKE_BINARY_DIR}/packaging/${name}.gz DEPENDS ${source} VERBATIM)
  list(APPEND ORE_PACKAGE_GZ ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
endforeach()
add_custom_target(ore-package-docs ALL DEPENDS ${ORE_PACKAGE_GZ})
foreach(component server station)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    ${PROJECT_SOURCE_DIR}/docs/deployment.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ore08100-${component} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/packaging/ore-appserver.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
  COMPONENT server)
install(FILES ${CMAKE_BINARY_DIR}/packaging/ore-shell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT station)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ore08100)
set(CPACK_PACKAGE_VERSION "${ORE_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "ORE08100")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Each target's install rule reads the strip command of its own folder when the rules are written,
# hence the cache.
set(CMAKE_STRIP ${PROJECT_SOURCE_DIR}/packaging/strip.sh CACHE FILEPATH "strip as dh_strip does it" FORCE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL server station)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ore08100-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
# The server links SQLite and libpq itself (shlibdeps finds them); only the stations use Qt SQL.
# sqlite3: the backups and restores of the deployment guide; postgresql-client: pg_dump, the copy
# that an upgrade takes of a PostgreSQL database before changing its schema.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "sqlite3")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql-client")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/server/conffiles;${PROJECT_SOURCE_DIR}/packaging/server/postinst;${PROJECT_SOURCE_DIR}/packaging/server/prerm;${PROJECT_SOURCE_DIR}/packaging/server/postrm")
# CPack indents the lines after the summary itself.
set(CPACK_COMPONENT_SERVER_DESCRIPTION "servidor de aplicação do Controle de Matéria Prima
O ore-appserver guarda as regras de estoque do módulo ORE08100 (retirada de
matéria-prima, entrada de produtos, cancelamentos) e as atende em JSON-RPC
sobre HTTP, num banco SQLite ou PostgreSQL. Vem com o serviço systemd
ore08100-appserver, que roda com um usuário próprio.")

set(CPACK_DEBIAN_STATION_PACKAGE_NAME ore08100-station)
set(CPACK_DEBIAN_STATION_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
# Plug-ins again (the SQL drivers, the display) and Qt's own pt_BR texts.
set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_STATION_PACKAGE_RECOMMENDS "libqt6sql6-psql, fonts-dejavu-core")
set(CPACK_COMPONENT_STATION_DESCRIPTION "estação do Controle de Matéria Prima
A aplicação hospedeira ore-shell com o módulo ORE08100 (Controle de Matéria
Prima), a tela de lista de problemas ORE00610, as bibliotecas da aplicação
hospedeira e os leiautes do relatório ORE081. Fala com o ore-appserver do
pacote ore08100-server.")

include(CPack)
