# Third-party libraries, all from Debian. Each becomes an imported target so
# that our targets name what they use and nothing more.

pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(CDIO REQUIRED IMPORTED_TARGET libcdio)
pkg_check_modules(CDIO_PARANOIA REQUIRED IMPORTED_TARGET libcdio_paranoia libcdio_cdda)
pkg_check_modules(CDDB REQUIRED IMPORTED_TARGET libcddb)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
pkg_check_modules(SHOUT REQUIRED IMPORTED_TARGET shout)
# LAME ships no pkg-config file
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(Threads REQUIRED)

if(VELTAMO_GUI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui richtext html net xml adv core base)
  add_library(veltamo_wx INTERFACE)
  target_include_directories(veltamo_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(veltamo_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(veltamo_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(veltamo_wx INTERFACE ${wxWidgets_LIBRARIES})
  pkg_check_modules(WXSQLITE3 REQUIRED IMPORTED_TARGET wxsqlite3-3.2)
  pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
  # where the display shows the program's windows, which the toolkit's own
  # answer does not always match
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
