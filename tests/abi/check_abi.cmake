# Binary-interface checks run by CTest:
#   MODE=exports  LIBRARY=<.so> NM=<nm>: the shared library exports exactly the host interface.
#   MODE=stdcall  CXX=<i686-w64-mingw32-g++> NM=<its nm> OBJDUMP=<its objdump> SOURCE_DIR=<project>
#                 WORK_DIR=<scratch>: the exports compiled for 32-bit Windows carry the stdcall argument
#                 sizes, and the .def file exports them undecorated.

set(_interface AddItem AddItemExV1 ConfigureTransaction ConfigureTransactionExV1 GetLastError
               GetTransactionRecord Lookup SetConnectionString Settle SettleV2)
set(_stdcall _AddItem@40 _AddItemExV1@36 _ConfigureTransaction@32 _ConfigureTransactionExV1@32
             _GetLastError@4 _GetTransactionRecord@4 _Lookup@4 _SetConnectionString@4 _Settle@16 _SettleV2@12)

function(run_tool out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    string(REPLACE ";" " " _cmd "${ARGN}")
    message(FATAL_ERROR "failed (${_rc}): ${_cmd}\n${_out}${_err}")
  endif()
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()

# Symbol names of "nm" lines whose type letter is one of TYPES.
function(symbols_of_type out_var nm_output types)
  string(REPLACE "\n" ";" _lines "${nm_output}")
  set(_names)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[0-9a-fA-F]* *([${types}]) (.+)$")
      list(APPEND _names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(SORT _names)
  set(${out_var} "${_names}" PARENT_SCOPE)
endfunction()

function(expect_same what expected actual)
  list(SORT expected)
  if(NOT "${expected}" STREQUAL "${actual}")
    string(REPLACE ";" " " _e "${expected}")
    string(REPLACE ";" " " _a "${actual}")
    message(FATAL_ERROR "${what}\n  expected: ${_e}\n  actual:   ${_a}")
  endif()
  message(STATUS "${what}: OK")
endfunction()

if(MODE STREQUAL "exports")
  run_tool(_nm ${NM} -D --defined-only ${LIBRARY})
  symbols_of_type(_defined "${_nm}" "A-Za-z")
  expect_same("dynamic symbols defined by ${LIBRARY}" "${_interface}" "${_defined}")

elseif(MODE STREQUAL "stdcall")
  file(MAKE_DIRECTORY ${WORK_DIR})
  set(_flags -std=c++20 -Wall -Wextra -Werror -I${SOURCE_DIR} -I${SOURCE_DIR}/plugin -I${SOURCE_DIR}/plugin/staging)
  run_tool(_ignored ${CXX} ${_flags} -c ${SOURCE_DIR}/plugin/exports.cpp -o ${WORK_DIR}/exports.obj)
  run_tool(_nm ${NM} ${WORK_DIR}/exports.obj)
  symbols_of_type(_text "${_nm}" "T")
  set(_decorated)
  foreach(_name IN LISTS _text)
    if(_name MATCHES "^_[A-Za-z0-9]+@[0-9]+$")
      list(APPEND _decorated ${_name})
    endif()
  endforeach()
  expect_same("stdcall exports of exports.cpp for 32-bit Windows" "${_stdcall}" "${_decorated}")

  run_tool(_ignored ${CXX} ${_flags} -c ${SOURCE_DIR}/tests/abi/boundary_stub.cpp -o ${WORK_DIR}/stub.obj)
  run_tool(_ignored ${CXX} -shared -static-libgcc -static-libstdc++ ${WORK_DIR}/exports.obj ${WORK_DIR}/stub.obj
           ${SOURCE_DIR}/plugin/TrevaliseCommerce.def -loleaut32 -o ${WORK_DIR}/TrevaliseCommerce.dll)
  run_tool(_dump ${OBJDUMP} -p ${WORK_DIR}/TrevaliseCommerce.dll)
  string(REPLACE "\n" ";" _lines "${_dump}")
  set(_in_table FALSE)
  set(_exported)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "Ordinal/Name Pointer")
      set(_in_table TRUE)
    elseif(_in_table AND _line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND _exported "${CMAKE_MATCH_1}")
    elseif(_in_table)
      set(_in_table FALSE)
    endif()
  endforeach()
  list(SORT _exported)
  expect_same("export table of the Windows DLL built with TrevaliseCommerce.def" "${_interface}" "${_exported}")

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
