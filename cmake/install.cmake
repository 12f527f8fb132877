# Installation into the FHS places and the Debian package.

include(GNUInstallDirs)

# The man pages; scopelab-render's option table is read from the program
# itself, so its page and its --help say the same.
set(SCOPELAB_MAN_OUT ${CMAKE_CURRENT_BINARY_DIR}/man)
add_custom_command(OUTPUT ${SCOPELAB_MAN_OUT}/scopelab-render.1
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-man.sh ${CMAKE_CURRENT_SOURCE_DIR}/man/scopelab-render.1.in
          ${SCOPELAB_MAN_OUT}/scopelab-render.1 $<TARGET_FILE:scopelab-render>
  DEPENDS scopelab-render man/scopelab-render.1.in scripts/make-man.sh
  COMMENT "Writing the scopelab-render man page")
add_custom_command(OUTPUT ${SCOPELAB_MAN_OUT}/scopelab.1
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-man.sh ${CMAKE_CURRENT_SOURCE_DIR}/man/scopelab.1.in
          ${SCOPELAB_MAN_OUT}/scopelab.1
  DEPENDS man/scopelab.1.in scripts/make-man.sh
  COMMENT "Writing the scopelab man page")
add_custom_target(scopelab_man ALL DEPENDS ${SCOPELAB_MAN_OUT}/scopelab-render.1 ${SCOPELAB_MAN_OUT}/scopelab.1)

set(SCOPELAB_APP_ID io.github.scopelab.scopelab)
install(TARGETS scopelab scopelab-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SCOPELAB_MAN_OUT}/scopelab.1 ${SCOPELAB_MAN_OUT}/scopelab-render.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/${SCOPELAB_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${SCOPELAB_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/${SCOPELAB_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES examples/1-frequency-response.txt examples/2-crossfeed.txt examples/3-equaliser.txt
  examples/4-three-tones.txt examples/5-impulse-response.txt examples/6-stereo-response.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/scopelab/examples)
install(FILES README.md docs/script-language.md docs/measurement.md docs/results.schema.json docs/screenshot.png LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scopelab)
set(CPACK_PACKAGE_VENDOR scopelab)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "signal laboratory for the sound card")
set(CPACK_PACKAGE_DESCRIPTION
  "Runs the sound card's two input channels through a processing network written as a short script, shows the signals on an oscilloscope and a spectrum analyser, and measures frequency responses. Includes the headless tool scopelab-render.")
set(CPACK_PACKAGE_CONTACT "scopelab developers <scopelab@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The runtime dependencies are read from the binaries' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
