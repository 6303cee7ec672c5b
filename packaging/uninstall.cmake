# Removes what an install from source put in place:
#   cmake -DMANIFEST=install_manifest.txt -DFOLDERS=install_folders.txt -P uninstall.cmake
# every file of the manifest, then each folder that the install made (as
# note_new_folders.cmake recorded it) that is empty now, the deepest first.
# A folder that existed before, or that holds anything else, stays.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()

set(folders)
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
endif()
# A child's path sorts after its parent's: descending order empties the
# children first.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(GLOB entries LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(NOT entries)
      message(STATUS "Removing ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
file(REMOVE "${MANIFEST}" "${FOLDERS}")
