# Run by `cmake --install` (install(SCRIPT)): the files that name installed paths are filled in
# for the prefix they are installed under, which `cmake --install --prefix` may choose only now,
# and installed with DESTDIR in front. TOLLBELL_SOURCE_DIR and TOLLBELL_BINARY_DIR come from the
# install(CODE) line that includes this script.
set(TOLLBELL_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
set(TOLLBELL_DATADIR "${CMAKE_INSTALL_PREFIX}/share/tollbell")
set(TOLLBELL_EXAMPLES "${TOLLBELL_DATADIR}/examples")
# A system install (/usr, the Debian package) keeps the machine's settings in
# /etc/default/tollbell, the door's configurations in /etc/tollbell and its directory, which it
# writes, in /var/lib/tollbell; any other prefix keeps the first two in its own etc/ and starts
# the door's directory at /srv/tollbell. Each is only where the settings file starts.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(TOLLBELL_SETTINGS_DIR "/etc/default")
  set(TOLLBELL_CONFDIR "/etc/tollbell")
  set(TOLLBELL_HOME "/var/lib/tollbell")
else()
  set(TOLLBELL_SETTINGS_DIR "${CMAKE_INSTALL_PREFIX}/etc/default")
  set(TOLLBELL_CONFDIR "${CMAKE_INSTALL_PREFIX}/etc/tollbell")
  set(TOLLBELL_HOME "/srv/tollbell")
endif()
set(TOLLBELL_SETTINGS "${TOLLBELL_SETTINGS_DIR}/tollbell")
set(TOLLBELL_USER "tollbell")
set(TOLLBELL_RUNDIR "/run/tollbell")
set(out "${TOLLBELL_BINARY_DIR}/configured")
file(MAKE_DIRECTORY "${out}")

configure_file("${TOLLBELL_SOURCE_DIR}/man/tollbell.1.in" "${out}/tollbell.1" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
     FILES "${out}/tollbell.1")

set(examples "${TOLLBELL_SOURCE_DIR}/examples")
foreach(name tollbell@.service tollbell-web.service xinetd.tollbell inetd.conf SETUP)
  configure_file("${examples}/${name}.in" "${out}/${name}" @ONLY)
  file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}" TYPE FILE FILES "${out}/${name}")
endforeach()
configure_file("${examples}/settings.sh.in" "${out}/settings.sh" @ONLY)
file(INSTALL DESTINATION "${TOLLBELL_DATADIR}" TYPE FILE FILES "${out}/settings.sh")
# The sysop's settings and configurations are installed once and then left as the sysop edits
# them.
configure_file("${examples}/tollbell.default.in" "${out}/tollbell" @ONLY)
if(NOT EXISTS "$ENV{DESTDIR}${TOLLBELL_SETTINGS}")
  file(INSTALL DESTINATION "${TOLLBELL_SETTINGS_DIR}" TYPE FILE FILES "${out}/tollbell")
endif()
foreach(name door32.cfg doorsys.cfg chain.cfg guest.cfg guest/DOOR32.SYS)
  get_filename_component(folder "${name}" DIRECTORY)
  if(NOT EXISTS "$ENV{DESTDIR}${TOLLBELL_CONFDIR}/${name}")
    file(INSTALL DESTINATION "${TOLLBELL_CONFDIR}/${folder}" TYPE FILE FILES "${examples}/${name}")
  endif()
endforeach()
foreach(name tollbell-door tollbell-stdio-door)
  configure_file("${examples}/${name}.in" "${out}/${name}" @ONLY)
  file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}" TYPE PROGRAM FILES "${out}/${name}")
endforeach()
file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}" TYPE FILE
     FILES "${examples}/tollbell.socket" "${examples}/door32.cfg" "${examples}/doorsys.cfg"
           "${examples}/chain.cfg" "${examples}/guest.cfg")
file(INSTALL DESTINATION "${TOLLBELL_EXAMPLES}/guest" TYPE FILE
     FILES "${examples}/guest/DOOR32.SYS")
