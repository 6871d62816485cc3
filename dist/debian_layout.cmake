# Run by CPack on the staged files before the package is made: lays them out as debhelper
# does with the same installation (debian/rules), so that both packages hold the same
# files. The executables go to usr/games (they still find their data in ../share/vilppu)
# and lose their .comment and .note sections as dh_strip takes them; the manual pages,
# the changelog and every other document over 4 KiB but the copyright file are compressed
# as dh_compress does (gzip -9n: no name or time stamp inside); lintian's overrides go
# where dh_lintian puts them.
file(GLOB roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
foreach(usr ${roots})
  if(IS_DIRECTORY "${usr}/bin")
    file(MAKE_DIRECTORY "${usr}/games")
    file(GLOB programs "${usr}/bin/*")
    foreach(p ${programs})
      get_filename_component(name "${p}" NAME)
      file(RENAME "${p}" "${usr}/games/${name}")
    endforeach()
    file(REMOVE_RECURSE "${usr}/bin")
  endif()
  file(GLOB programs "${usr}/games/*")
  foreach(p ${programs})
    execute_process(COMMAND "${CPACK_VILPPU_STRIP}" --remove-section=.comment
                            --remove-section=.note "${p}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot strip ${p}")
    endif()
  endforeach()

  file(GLOB_RECURSE pages LIST_DIRECTORIES false "${usr}/share/man/*")
  file(GLOB_RECURSE docs LIST_DIRECTORIES false "${usr}/share/doc/*")
  set(plain)
  foreach(f ${pages})
    if(NOT f MATCHES "\\.gz$")
      list(APPEND plain "${f}")
    endif()
  endforeach()
  foreach(f ${docs})
    get_filename_component(name "${f}" NAME)
    file(SIZE "${f}" size)
    if(name STREQUAL "copyright" OR name MATCHES "\\.(gz|png|jpe?g|gif|svg|html?|css|js)$")
      continue()
    endif()
    if(size GREATER 4096 OR name MATCHES "^(changelog|NEWS)")
      list(APPEND plain "${f}")
    endif()
  endforeach()
  foreach(f ${plain})
    execute_process(COMMAND gzip -9nf "${f}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot compress ${f}")
    endif()
  endforeach()

  file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_VILPPU_OVERRIDES}" "${usr}/share/lintian/overrides/vilppu")
endforeach()
# The meeting server's unit names the program where it was installed (usr/bin), which is
# usr/games by now.
file(GLOB units "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/lib/systemd/system/*.service"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/systemd/system/*.service")
foreach(unit ${units})
  file(READ "${unit}" text)
  string(REPLACE "=/usr/bin/" "=/usr/games/" text "${text}")
  file(WRITE "${unit}" "${text}")
endforeach()
