# Installing, and the Debian package that `./dev package` makes with CPack.
#
#   bin/vantaloo              the user's command: a launcher that gives every user a
#                             working folder of their own and starts the program
#   bin/vantaloo-remote       the controller on the command line
#   lib/vantaloo/vantaloo     the program itself
#   share/vantaloo/           its pictures and its help page (the data folder)
#   share/applications/, share/icons/hicolor/   the menu entry and its icon
#   share/doc/vantaloo/, share/man/man1/   copyright, changelog and manual pages
#
# Nothing is installed that starts the program for every user at log-in.

set(PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PACKAGING_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(ICON_SIZES 16 24 32 48 64 128 256)

install(TARGETS vantaloo RUNTIME DESTINATION ${VANTALOO_PROGRAM_DIR})
install(TARGETS vantaloo-remote RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(RELATIVE_PATH VANTALOO_PROGRAM_FROM_LAUNCHER
  /${CMAKE_INSTALL_BINDIR} /${VANTALOO_PROGRAM_DIR})
configure_file(${PACKAGING_DIR}/launcher.sh.in ${PACKAGING_BUILD_DIR}/vantaloo @ONLY)
install(PROGRAMS ${PACKAGING_BUILD_DIR}/vantaloo DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES assets/icon.png assets/header.png DESTINATION ${VANTALOO_DATA_DIR})
install(FILES docs/help/index.html DESTINATION ${VANTALOO_DATA_DIR}/help)
install(FILES ${PACKAGING_DIR}/vantaloo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The menu's icon at the sizes desktops ask for, scaled from the program's own icon
# by GraphicsMagick when the project is built. Only installing needs them: a build
# without GraphicsMagick runs, but cannot be installed.
find_program(ICON_SCALER gm)
if(ICON_SCALER)
  set(scaled_icons)
  foreach(size ${ICON_SIZES})
    set(icon ${PACKAGING_BUILD_DIR}/icons/${size}x${size}/vantaloo.png)
    # -strip leaves out the time stamps, so the same icon gives the same file.
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGING_BUILD_DIR}/icons/${size}x${size}
      COMMAND ${ICON_SCALER} convert ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.png
        -filter Lanczos -resize ${size}x${size} -strip ${icon}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/icon.png)
    list(APPEND scaled_icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(menu_icons ALL DEPENDS ${scaled_icons})
else()
  install(CODE "message(FATAL_ERROR \"The menu icons need GraphicsMagick (gm): ./dev package installs it\")")
endif()

# Debian's policy: the changelog and the manual pages compressed with gzip -9n (no
# name, no time stamp).
function(compressed_for_debian source destination)
  get_filename_component(name ${source} NAME)
  set(compressed ${PACKAGING_BUILD_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9n -c ${source} > ${compressed}
    DEPENDS ${source})
  add_custom_target(compressed_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()
compressed_for_debian(${PACKAGING_DIR}/changelog ${CMAKE_INSTALL_DOCDIR})
compressed_for_debian(${PACKAGING_DIR}/vantaloo.1 ${CMAKE_INSTALL_MANDIR}/man1)
compressed_for_debian(${PACKAGING_DIR}/vantaloo-remote.1 ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantaloo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PACKAGE_ARCHITECTURE})
set(CPACK_DEBIAN_FILE_NAME vantaloo_${PROJECT_VERSION}_${PACKAGE_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantaloo developers <dev@vantaloo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote-control server for the desktop")
# CPack indents the description and marks its empty lines as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vantaloo lets a controller app on a phone or another computer of the same
network drive this desktop's pointer and keyboard. The desktop announces
itself on the network; the controller finds it and sends mouse and key
commands over two TCP channels. A tray icon and a small settings window set
the mouse sensitivity and the programs that six custom keys start.

vantaloo-remote is a controller on the command line.")
include(CPack)

# Where the package lands, for the tests that check it.
set(VANTALOO_PACKAGE_FILE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_DEBIAN_FILE_NAME})
