# Run by CPack on the staged files before the package is made: lays them out as debhelper
# does with the same installation (debian/rules), so that both packages hold the same
# files. The game goes to usr/games (it still finds its data in ../share/vilppu), the
# other programs stay in usr/bin, and all lose their .comment and .note sections as
# dh_strip takes them; the guides in code page 437 are left out as debian/rules leaves
# them; the build's copy of the changelog is the package's changelog.Debian, as
# dh_installchangelogs names it; the manual pages, the changelog and every other document
# over 4 KiB but the copyright file are compressed as dh_compress does (gzip -9n: no name
# or time stamp inside); lintian's overrides, if any, go where dh_lintian puts them.
file(GLOB roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
foreach(usr ${roots})
  foreach(name ${CPACK_VILPPU_GAMES})
    if(EXISTS "${usr}/bin/${name}")
      file(MAKE_DIRECTORY "${usr}/games")
      file(RENAME "${usr}/bin/${name}" "${usr}/games/${name}")
    endif()
  endforeach()
  file(GLOB programs "${usr}/games/*" "${usr}/bin/*")
  foreach(p ${programs})
    execute_process(COMMAND "${CPACK_VILPPU_STRIP}" --remove-section=.comment
                            --remove-section=.note "${p}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot strip ${p}")
    endif()
  endforeach()
  file(GLOB dos_guides "${usr}/share/vilppu/*.TXT")
  if(dos_guides)
    file(REMOVE ${dos_guides})
  endif()
  if(EXISTS "${usr}/share/doc/vilppu/changelog")
    file(RENAME "${usr}/share/doc/vilppu/changelog" "${usr}/share/doc/vilppu/changelog.Debian")
  endif()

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

  if(EXISTS "${CPACK_VILPPU_OVERRIDES}")
    file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
    file(COPY_FILE "${CPACK_VILPPU_OVERRIDES}" "${usr}/share/lintian/overrides/vilppu")
  endif()
endforeach()
