# cmake --install reproduces the staged layout of the build tree, because the
# program finds everything relative to its own folder (bin/../res, ...):
#
#   <prefix>/bin/veltamo, bin/VeltamoWithBrowser, bin/*.so (format plug-ins)
#   <prefix>/res/std.art, res/LICENSE-icons
#   <prefix>/doc/<lang>/help.htb
#   <prefix>/locale/<lang>/LC_MESSAGES/vlwx.mo
#   <prefix>/sampledata/...
#   <prefix>/share/applications/veltamo.desktop (+ the icon it names)
#
# The suggested prefix is a folder of its own, /opt/veltamo:
#   cmake --install build --prefix /opt/veltamo
# It is also the default when no prefix was configured.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/veltamo CACHE PATH "Installation prefix" FORCE)
endif()

install(TARGETS veltamo RUNTIME DESTINATION bin)
if(TARGET VeltamoWithBrowser)
  install(TARGETS VeltamoWithBrowser RUNTIME DESTINATION bin)
endif()
# Format plug-ins: every shared object that a target puts into the staged bin/
# is offered to the audio library at start-up, so each goes along as well.
install(DIRECTORY ${VELTAMO_STAGE}/bin/ DESTINATION bin
        USE_SOURCE_PERMISSIONS FILES_MATCHING PATTERN "*.so")

install(FILES ${VELTAMO_STAGE}/res/std.art ${VELTAMO_STAGE}/res/LICENSE-icons DESTINATION res)

file(GLOB _veltamo_books RELATIVE ${CMAKE_SOURCE_DIR}/doc ${CMAKE_SOURCE_DIR}/doc/*/help.hhp)
foreach(_book ${_veltamo_books})
  get_filename_component(_lang ${_book} DIRECTORY)
  install(FILES ${VELTAMO_STAGE}/doc/${_lang}/help.htb DESTINATION doc/${_lang})
endforeach()

file(GLOB _veltamo_catalogues RELATIVE ${CMAKE_SOURCE_DIR}/locale ${CMAKE_SOURCE_DIR}/locale/*/vlwx.po)
foreach(_po ${_veltamo_catalogues})
  get_filename_component(_lang ${_po} DIRECTORY)
  install(FILES ${VELTAMO_STAGE}/locale/${_lang}/LC_MESSAGES/vlwx.mo
          DESTINATION locale/${_lang}/LC_MESSAGES)
endforeach()

install(DIRECTORY ${VELTAMO_STAGE}/sampledata/ DESTINATION sampledata)

# The desktop entry names absolute paths, so it is written when the prefix is
# final (cmake --install --prefix may differ from the configured one). The
# icon is the art archive's program picture.
install(FILES ${CMAKE_BINARY_DIR}/res/art-work/pics/audio-card-2_128.png
        DESTINATION share/icons/hicolor/128x128/apps RENAME veltamo.png)
install(CODE [[
  set(_prefix "${CMAKE_INSTALL_PREFIX}")
  set(_desktop "$ENV{DESTDIR}${_prefix}/share/applications/veltamo.desktop")
  message(STATUS "Installing: ${_desktop}")
  file(WRITE "${_desktop}" "[Desktop Entry]
Type=Application
Name=Veltamo
GenericName=Live show audio player
Comment=Play, mix and route audio for live shows
Exec=${_prefix}/bin/veltamo
Icon=${_prefix}/share/icons/hicolor/128x128/apps/veltamo.png
Terminal=false
Categories=AudioVideo;Audio;Player;Mixer;
StartupNotify=true
")
]])
