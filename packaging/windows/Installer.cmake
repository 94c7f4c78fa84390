# The Windows installer, made with NSIS's makensis (Debian's package nsis) from the
# build's programs, the pictures and the help page: the target `installer` gives
# vantaloo-VERSION-setup.exe in the build folder. What it installs, and how, is in
# vantaloo.nsi.

find_program(MAKENSIS makensis)
set(VANTALOO_INSTALLER ${CMAKE_CURRENT_BINARY_DIR}/vantaloo-${PROJECT_VERSION}-setup.exe)
set(INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/vantaloo.nsi)

if(MAKENSIS)
  # The programs go in without their debugging information, which triples their size
  # (MSVC keeps it apart, in .pdb files, so its programs go in as they are).
  set(stripped ${CMAKE_CURRENT_BINARY_DIR}/installer-programs)
  set(copy_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${stripped})
  foreach(program vantaloo vantaloo-remote)
    if(CMAKE_STRIP)
      list(APPEND copy_commands COMMAND ${CMAKE_STRIP} -o ${stripped}/${program}.exe $<TARGET_FILE:${program}>)
    else()
      list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${stripped}/${program}.exe)
    endif()
  endforeach()
  add_custom_command(OUTPUT ${stripped}/vantaloo.exe ${stripped}/vantaloo-remote.exe
    ${copy_commands}
    DEPENDS vantaloo vantaloo-remote
    VERBATIM)
  # -WX: a warning of makensis (a file or define gone missing) fails the build.
  add_custom_command(OUTPUT ${VANTALOO_INSTALLER}
    COMMAND ${MAKENSIS} -V2 -WX
      -DVERSION=${PROJECT_VERSION}
      -DPROGRAM=${stripped}/vantaloo.exe
      -DREMOTE=${stripped}/vantaloo-remote.exe
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DMARKER=${VANTALOO_USER_FOLDER_MARKER}
      -DOUTPUT=${VANTALOO_INSTALLER}
      ${INSTALLER_SCRIPT}
    DEPENDS ${stripped}/vantaloo.exe ${stripped}/vantaloo-remote.exe ${INSTALLER_SCRIPT}
      ${PROJECT_SOURCE_DIR}/assets/icon.png ${PROJECT_SOURCE_DIR}/assets/header.png
      ${PROJECT_SOURCE_DIR}/docs/help/index.html
    COMMENT "Making the installer vantaloo-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${VANTALOO_INSTALLER})
else()
  message(WARNING "makensis not found: the installer is not made (./dev windows installs NSIS)")
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E echo "makensis not found: ./dev windows installs NSIS"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
