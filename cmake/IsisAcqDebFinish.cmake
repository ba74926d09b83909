# Run by cpack after it has written the Debian packages
# (CPACK_POST_BUILD_SCRIPTS, with CPACK_PACKAGE_FILES): each package is
# unpacked, finished where CPack differs from Debian's own packaging tools,
# and built again with dpkg-deb.
#   - A package with a shlibs file (shared libraries in the loader's folders)
#     activates the ldconfig trigger instead of calling ldconfig from its
#     maintainer scripts, which are all that CPack writes there.
#   - The binaries lose their .comment section (the compilers' versions), as
#     dh_strip removes it.
#   - A -dbgsym package gets the md5sums of its own files (CPack lists the
#     paths of its staging folder) and its documentation folder as a link to
#     that of the package it holds the symbols of, which it depends on.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.d?deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb -f ${package} Package
    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  if(EXISTS ${tree}/DEBIAN/shlibs)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()

  file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/usr/*)
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${file} AND NOT name MATCHES "-dbgsym$")
      file(READ ${file} magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND objcopy --remove-section=.comment ${file} COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endif()
  endforeach()

  if(name MATCHES "^(.+)-dbgsym$")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${CMAKE_MATCH_1} ${tree}/usr/share/doc/${name} SYMBOLIC)
  endif()

  # The md5sums of every file (not link) of the package, as dh_md5sums lists them.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
  list(FILTER files EXCLUDE REGEX "^DEBIAN/")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${tree}/${file})
      file(MD5 ${tree}/${file} sum)
      string(APPEND sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")

  file(REMOVE ${package})
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
