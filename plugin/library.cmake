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
target_link_libraries(trevalise_library PUBLIC trevalise_engine_window trevalise_db trevalise_staging trevalise_common trevalise_gui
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

# Installed: the library, its one public header, a pkg-config file and a CMake package
# (find_package(TrevaliseCommerce) gives TrevaliseCommerce::TrevaliseCommerce). Both are relocatable, so
# the same files serve /usr/local, the Debian package under /usr and a private prefix.
set_target_properties(TrevaliseCommerce PROPERTIES PUBLIC_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/staging/TrevaliseCommerce.h)
target_include_directories(TrevaliseCommerce INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS TrevaliseCommerce EXPORT TrevaliseCommerceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_trv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TrevaliseCommerce)
install(EXPORT TrevaliseCommerceTargets NAMESPACE TrevaliseCommerce:: DESTINATION ${_trv_cmake_dir})
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TrevaliseCommerceConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TrevaliseCommerceConfig.cmake INSTALL_DESTINATION ${_trv_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TrevaliseCommerceConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TrevaliseCommerceConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/TrevaliseCommerceConfigVersion.cmake
        DESTINATION ${_trv_cmake_dir})

# The prefix is found from the .pc file's own folder, whatever prefix the files were installed to.
file(RELATIVE_PATH TREVALISE_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TREVALISE_PC_PREFIX_FROM_PCDIR "${TREVALISE_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/trevalisecommerce.pc.in ${CMAKE_CURRENT_BINARY_DIR}/trevalisecommerce.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/trevalisecommerce.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
