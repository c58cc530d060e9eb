# Run by `cmake --install` (install(SCRIPT)): the files that name installed paths are filled in
# for the prefix they are installed under, which `cmake --install --prefix` may choose only now,
# and installed with DESTDIR in front. TOLLBELL_SOURCE_DIR and TOLLBELL_BINARY_DIR come from the
# install(CODE) line that includes this script.
set(TOLLBELL_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
set(TOLLBELL_DATADIR "${CMAKE_INSTALL_PREFIX}/share/tollbell")
set(TOLLBELL_EXAMPLES "${TOLLBELL_DATADIR}/examples")
# The machine's settings file: /etc/default/tollbell for a system install (/usr), else the
# prefix's own etc/. The site's directory, user and console directory it starts with.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(TOLLBELL_SETTINGS_DIR "/etc/default")
else()
  set(TOLLBELL_SETTINGS_DIR "${CMAKE_INSTALL_PREFIX}/etc/default")
endif()
set(TOLLBELL_SETTINGS "${TOLLBELL_SETTINGS_DIR}/tollbell")
set(TOLLBELL_HOME "/srv/tollbell")
set(TOLLBELL_USER "tollbell")
set(TOLLBELL_RUNDIR "/run/tollbell")
set(out "${TOLLBELL_BINARY_DIR}/configured")
file(MAKE_DIRECTORY "${out}")

configure_file("${TOLLBELL_SOURCE_DIR}/man/tollbell.1.in" "${out}/tollbell.1" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
     FILES "${out}/tollbell.1")

set(examples "${TOLLBELL_SOURCE_DIR}/examples")
foreach(name tollbell@.service xinetd.tollbell inetd.conf SETUP)
  configure_file("${examples}/${name}.in" "${out}/${name}" @ONLY)
  file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}" TYPE FILE FILES "${out}/${name}")
endforeach()
configure_file("${examples}/settings.sh.in" "${out}/settings.sh" @ONLY)
file(INSTALL DESTINATION "${TOLLBELL_DATADIR}" TYPE FILE FILES "${out}/settings.sh")
# The sysop's settings are installed once and then left as the sysop edits them.
configure_file("${examples}/tollbell.default.in" "${out}/tollbell" @ONLY)
if(NOT EXISTS "$ENV{DESTDIR}${TOLLBELL_SETTINGS}")
  file(INSTALL DESTINATION "${TOLLBELL_SETTINGS_DIR}" TYPE FILE FILES "${out}/tollbell")
endif()
foreach(name tollbell-door tollbell-stdio-door)
  configure_file("${examples}/${name}.in" "${out}/${name}" @ONLY)
  file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}" TYPE PROGRAM FILES "${out}/${name}")
endforeach()
file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}" TYPE FILE
     FILES "${examples}/tollbell.socket" "${examples}/door32.cfg" "${examples}/doorsys.cfg"
           "${examples}/guest.cfg")
file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}/guest" TYPE FILE
     FILES "${examples}/guest/DOOR32.SYS")
