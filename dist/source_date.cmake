# Read by cpack before it makes a package: the date every file of the package carries.
# SOURCE_DATE_EPOCH when it is set; otherwise the date of the last commit of the source,
# or outside a git checkout the date of debian/changelog's last entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_VILPPU_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT date MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_VILPPU_SOURCE_DIR}/debian/changelog"
                            -S Timestamp
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(date MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${date}")
  endif()
endif()
