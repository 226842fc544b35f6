# What `make install` (cmake --install) puts in place, under the GNU
# conventions (CMAKE_INSTALL_PREFIX, DESTDIR): the game in games/, as Debian
# keeps games, its desktop entry, icons, AppStream metadata and manual page.
# `make deb` installs the same through debhelper.
include(GNUInstallDirs)

# Folders the install makes are readable by everyone (a root umask of 077
# would hide the game from players; `make install` also sets umask 022, as
# mkdir narrows these by the umask).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The desktop's name for the game: the desktop entry, the icons and the
# metadata all go by it.
set(ZORAX_APP_ID org.example.Zorax)
set(ZORAX_INSTALL_GAMESDIR games CACHE STRING "Where the game binary goes, under the prefix")
if(IS_ABSOLUTE "${ZORAX_INSTALL_GAMESDIR}")
  set(ZORAX_INSTALLED_BINARY "${ZORAX_INSTALL_GAMESDIR}/zorax")
else()
  set(ZORAX_INSTALLED_BINARY "${CMAKE_INSTALL_PREFIX}/${ZORAX_INSTALL_GAMESDIR}/zorax")
endif()

# The release's date: the top entry of debian/changelog, which holds the
# version of VERSION (a test checks that they agree).
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog ZORAX_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
if(NOT ZORAX_CHANGELOG_SIGNATURE MATCHES ", ([0-9]+) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: no date in the top entry's signature line")
endif()
set(ZORAX_RELEASE_YEAR ${CMAKE_MATCH_3})
set(day ${CMAKE_MATCH_1})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
foreach(part month day)
  string(LENGTH "${${part}}" length)
  if(length EQUAL 1)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(ZORAX_RELEASE_DATE "${ZORAX_RELEASE_YEAR}-${month}-${day}")

set(generated ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/data/zorax.desktop.in ${generated}/${ZORAX_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/zorax.metainfo.xml.in ${generated}/${ZORAX_APP_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/zorax.6.in ${generated}/zorax.6 @ONLY)

install(TARGETS zorax RUNTIME DESTINATION ${ZORAX_INSTALL_GAMESDIR})
install(FILES ${generated}/${ZORAX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
# The entry names the game under the prefix of the install itself.
install(CODE "set(ZORAX_ENTRY_DIR \"${CMAKE_INSTALL_DATAROOTDIR}/applications\")
set(ZORAX_ENTRY_NAME \"${ZORAX_APP_ID}.desktop\")
set(ZORAX_GAMESDIR \"${ZORAX_INSTALL_GAMESDIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake\")")
install(FILES ${generated}/${ZORAX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${generated}/zorax.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/zorax-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ZORAX_APP_ID}.png)
endforeach()
