# Run by CPack on the staged files before the package is made: lays them out as Debian
# keeps a game. The executables go to usr/games (they still find their data in
# ../share/vilppu), and the manual pages and the changelog are compressed (gzip -9n: no
# name or time stamp inside).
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
  file(GLOB_RECURSE plain LIST_DIRECTORIES false "${usr}/share/man/*"
       "${usr}/share/doc/*/changelog")
  foreach(f ${plain})
    if(NOT f MATCHES "\\.gz$")
      execute_process(COMMAND gzip -9n "${f}" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot compress ${f}")
      endif()
    endif()
  endforeach()
endforeach()
