# A Debian cross toolchain for another architecture (scripts/cross_check.sh): the triple's
# compiler, the target's libraries from Debian's multiarch folders, and programs of the build
# (the test programs, as they are listed) run under qemu-user.
#   -DTOLLBELL_CROSS_TRIPLE=arm-linux-gnueabihf -DTOLLBELL_CROSS_PROCESSOR=arm
#   -DTOLLBELL_CROSS_QEMU=/usr/bin/qemu-arm
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLLBELL_CROSS_TRIPLE TOLLBELL_CROSS_PROCESSOR
                                         TOLLBELL_CROSS_QEMU)
if(NOT TOLLBELL_CROSS_TRIPLE OR NOT TOLLBELL_CROSS_PROCESSOR OR NOT TOLLBELL_CROSS_QEMU)
  message(FATAL_ERROR "cross_toolchain.cmake needs TOLLBELL_CROSS_TRIPLE, "
                      "TOLLBELL_CROSS_PROCESSOR and TOLLBELL_CROSS_QEMU")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TOLLBELL_CROSS_PROCESSOR})
set(CMAKE_CXX_COMPILER ${TOLLBELL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TOLLBELL_CROSS_TRIPLE})

# Headers and libraries of the target only; the build's own tools are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLLBELL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TOLLBELL_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs run on the target's own C and C++ libraries, installed as Debian's multiarch packages
# (the copies under /usr/TRIPLE are the cross compiler's, for linking: a child forked under
# qemu-arm dies with those).
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLLBELL_CROSS_QEMU})
