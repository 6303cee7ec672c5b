# Runs at install time, before any file is copied: adds to the record each
# folder (and parent folder, up to the prefix) that does not exist yet.
# `folders` holds the install's folders relative to the prefix; `record` is
# the file that lists the folders made, one a line.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(made)
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
endif()
foreach(folder IN LISTS folders)
  set(path "${prefix}/${folder}")
  while(NOT EXISTS "${path}" AND NOT path STREQUAL prefix)
    list(APPEND made "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" lines)
file(WRITE "${record}" "${lines}\n")
