cmake_minimum_required(VERSION 3.22)
# Reads a Windows program or DLL with objdump -p:
#   -DOBJDUMP=<i686-w64-mingw32-objdump> -DLIBRARY=<file> [-DIMPORTS_ONLY=ON]
# Without IMPORTS_ONLY the file must export exactly the library's ten functions by their plain names
# (no ordinal-only or decorated ones); always it may import Windows' own DLLs only.
set(_interface AddItem AddItemExV1 ConfigureTransaction ConfigureTransactionExV1 GetLastError
               GetTransactionRecord Lookup SetConnectionString Settle SettleV2)
# What every supported Windows has; a DLL of Qt, of the compiler's run time or of a database client
# would have to be shipped and could clash with another program's copy in the host process.
set(_system_dlls ADVAPI32.dll BCRYPT.dll COMDLG32.dll CRYPT32.dll D3D11.dll D3D9.dll DWMAPI.dll DWrite.dll
                 DXGI.dll GDI32.dll IMM32.dll KERNEL32.dll MPR.dll MSVCRT.dll NETAPI32.dll ODBC32.dll
                 OLE32.dll OLEAUT32.dll SECUR32.dll SETUPAPI.dll SHELL32.dll SHLWAPI.dll USER32.dll
                 USERENV.dll UXTHEME.dll VERSION.dll WINMM.dll WINSPOOL.DRV WS2_32.dll WTSAPI32.dll
                 dwmapi.dll d2d1.dll d3d11.dll dxgi.dll IPHLPAPI.DLL DNSAPI.dll ODBCCP32.dll AUTHZ.dll
                 NCRYPT.dll WINHTTP.dll SHCORE.dll api-ms-win-core-synch-l1-2-0.dll
                 api-ms-win-core-winrt-l1-1-0.dll api-ms-win-core-winrt-string-l1-1-0.dll)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} RESULT_VARIABLE _rc OUTPUT_VARIABLE _dump ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${LIBRARY} failed: ${_err}")
endif()
string(REPLACE "\n" ";" _lines "${_dump}")

set(_imports)
set(_exports)
set(_in_names OFF)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "DLL Name: (.+)$")
    list(APPEND _imports "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(_in_names ON)
  elseif(_in_names AND _line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND _exports "${CMAKE_MATCH_1}")
  elseif(_in_names AND NOT _line MATCHES "^\t")
    set(_in_names OFF)
  endif()
endforeach()

string(TOLOWER "${_system_dlls}" _allowed)
set(_foreign)
foreach(_dll IN LISTS _imports)
  string(TOLOWER "${_dll}" _name)
  if(NOT _name IN_LIST _allowed)
    list(APPEND _foreign "${_dll}")
  endif()
endforeach()
list(JOIN _imports " " _import_text)
message(STATUS "${LIBRARY} imports: ${_import_text}")
if(_foreign)
  message(FATAL_ERROR "${LIBRARY} imports DLLs a till does not have: ${_foreign}")
endif()

if(NOT IMPORTS_ONLY)
  list(SORT _exports)
  list(JOIN _exports " " _export_text)
  message(STATUS "${LIBRARY} exports: ${_export_text}")
  if(NOT "${_exports}" STREQUAL "${_interface}")
    list(JOIN _interface " " _expected)
    message(FATAL_ERROR "export table of ${LIBRARY}\n  expected: ${_expected}\n  actual:   ${_export_text}")
  endif()
endif()
