# Run by cmake --install once the desktop entry is in place: its Exec names
# the game where this install put it. The prefix of an install may differ
# from the one the build was configured with (`make install PREFIX=/usr`
# after a plain `make`, which is cmake --install --prefix).
# Set by the install rule: ZORAX_ENTRY_DIR (the entry's folder, under the
# prefix unless absolute), ZORAX_ENTRY_NAME, ZORAX_GAMESDIR (likewise).
foreach(part ENTRY_DIR GAMESDIR)
  if(IS_ABSOLUTE "${ZORAX_${part}}")
    set(${part} "${ZORAX_${part}}")
  else()
    set(${part} "${CMAKE_INSTALL_PREFIX}/${ZORAX_${part}}")
  endif()
endforeach()
set(entry "$ENV{DESTDIR}${ENTRY_DIR}/${ZORAX_ENTRY_NAME}")
file(READ "${entry}" text)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${GAMESDIR}/zorax" installed "${text}")
if(NOT installed STREQUAL text)
  file(WRITE "${entry}" "${installed}")
endif()
