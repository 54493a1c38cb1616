# TrevaliseCommerce: the shared library a point-of-sale host loads. Its code is an object library so
# that white-box tests can link the very same objects; the host only ever sees the ten exports.
add_library(trevalise_library OBJECT
  exports.cpp
  library_boundary.cpp library_boundary.h
  unit_application.cpp unit_application.h
  unit_library.cpp unit_library.h
  unit_promptanswer.cpp unit_promptanswer.h
  unit_settle.cpp unit_settle.h)
target_include_directories(trevalise_library PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(trevalise_library PUBLIC trevalise_engine trevalise_db trevalise_staging trevalise_common
  Qt6::Core Qt6::Widgets ${CMAKE_DL_LIBS})

add_library(TrevaliseCommerce SHARED)
target_link_libraries(TrevaliseCommerce PRIVATE trevalise_library)
if(WIN32)
  target_sources(TrevaliseCommerce PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/TrevaliseCommerce.def)
else()
  set(_trv_version_script ${CMAKE_CURRENT_SOURCE_DIR}/TrevaliseCommerce.map)
  # Symbols of the static libraries linked in stay inside, whatever visibility their headers gave them.
  target_link_options(TrevaliseCommerce PRIVATE "LINKER:--version-script=${_trv_version_script}" "LINKER:--exclude-libs,ALL")
  if(NOT TREVALISE_SANITIZE)
    target_link_options(TrevaliseCommerce PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(TrevaliseCommerce PROPERTIES LINK_DEPENDS ${_trv_version_script})
endif()
