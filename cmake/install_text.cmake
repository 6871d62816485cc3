# Included by the install scripts that cmake --install runs (the desktop entry, the meeting
# server's unit): installs a file whose text is known only at install time, where the
# prefix is.
#
# vilppu_install_text(FOLDER NAME TEXT_VARIABLE): writes the text of TEXT_VARIABLE into a scratch folder of its own (the
# build folder may belong to another user than the one who installs) and installs it from
# there as FOLDER/NAME with file(INSTALL), which puts DESTDIR in front and lists the file in
# install_manifest.txt, so that uninstalling removes it with the rest. A macro, not a
# function: file(INSTALL) lists the file in the caller's CMAKE_INSTALL_MANIFEST_FILES. The
# text is passed by its variable's name, so that nothing in it is read as CMake's.
macro(vilppu_install_text folder name text_variable)
  string(RANDOM LENGTH 12 vilppu_install_stamp)
  set(vilppu_install_tmp "$ENV{TMPDIR}")
  if(vilppu_install_tmp STREQUAL "")
    set(vilppu_install_tmp "/tmp")
  endif()
  set(vilppu_install_scratch "${vilppu_install_tmp}/vilppu-install-${vilppu_install_stamp}")
  file(MAKE_DIRECTORY "${vilppu_install_scratch}")
  file(WRITE "${vilppu_install_scratch}/${name}" "${${text_variable}}")
  file(INSTALL DESTINATION "${folder}" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES "${vilppu_install_scratch}/${name}")
  file(REMOVE_RECURSE "${vilppu_install_scratch}")
endmacro()
