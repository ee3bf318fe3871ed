# Fails when a built Windows program imports a DLL or a function that Windows 7 does not have,
# so that nothing newer slips in through the SDK headers or a library: the program's oldest
# target is Windows 7 (_WIN32_WINNT 0x0601).
# Run as: cmake -DKMP_OBJDUMP=<objdump> -DKMP_BINARIES=<folder> -P check_win7_imports.cmake
cmake_minimum_required(VERSION 3.20)
cmake_policy(SET CMP0009 NEW)  # links are not followed (a Wine prefix links to /)

# The system DLLs a program of ours may import; all of them ship with Windows 7. The
# api-ms-win-* and ext-ms-win-* sets are not here: Windows 7 resolves only a few of them.
set(allowed_dlls advapi32.dll bcrypt.dll cfgmgr32.dll comctl32.dll comdlg32.dll gdi32.dll
    kernel32.dll msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll shlwapi.dll
    user32.dll uxtheme.dll version.dll ws2_32.dll)
# Functions of the allowed DLLs that came after Windows 7 (first client version in brackets).
set(later_functions
    GetSystemTimePreciseAsFileTime  # [8]
    CreateFile2                     # [8]
    CopyFile2                       # [8]
    WaitOnAddress                   # [8]
    WakeByAddressSingle             # [8]
    WakeByAddressAll                # [8]
    GetCurrentThreadStackLimits     # [8]
    SetThreadDescription            # [10 1607]
    GetThreadDescription)           # [10 1607]

file(GLOB_RECURSE programs ${KMP_BINARIES}/*.exe)
# Not the prefix nor the folders tests write their fixtures to (stand-in programs among them).
list(FILTER programs EXCLUDE REGEX "/(wineprefix|wine-temp|program-tests|CMakeFiles)/")
if(NOT programs)
  message(FATAL_ERROR "No Windows program found under ${KMP_BINARIES}")
endif()

set(faults "")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${KMP_OBJDUMP} -p ${program} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND faults "${program}: ${KMP_OBJDUMP} failed")
    continue()
  endif()
  string(REPLACE ";" "," dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  set(dll "")
  set(dll_count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" dll)
      string(TOLOWER "${dll}" dll)
      math(EXPR dll_count "${dll_count} + 1")
      if(NOT dll IN_LIST allowed_dlls)
        list(APPEND faults "${program}: imports ${dll}, which is not a Windows 7 system DLL we allow")
      endif()
    elseif(line MATCHES "^[ \t]*$")
      set(dll "")
    elseif(dll AND line MATCHES "^[ \t]*[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@]*)")
      if(CMAKE_MATCH_1 IN_LIST later_functions)
        list(APPEND faults "${program}: imports ${CMAKE_MATCH_1} from ${dll}, which Windows 7 lacks")
      endif()
    endif()
  endforeach()
  if(dll_count EQUAL 0)
    list(APPEND faults "${program}: no import table read")
  endif()
endforeach()

list(LENGTH programs checked)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Imports Windows 7 does not have:\n  ${text}")
endif()
message(STATUS "${checked} Windows programs import only what Windows 7 has")
