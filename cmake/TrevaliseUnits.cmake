# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order: each is one
# unit of its area (platform/*, tools/*, tests/*, bench/*).
function(trevalise_add_units)
  file(GLOB _units LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _units)
  foreach(_unit ${_units})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_unit}/CMakeLists.txt)
      add_subdirectory(${_unit})
    endif()
  endforeach()
endfunction()
