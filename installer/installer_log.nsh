; The setup log: one line per step, appended to /LOG=FILE (default %TEMP%\Trevalise-Setup.log), so
; a silent run says what it did and why it failed. Values of secret settings are never written here.

!macro OpenLogFunction UN
Function ${UN}OpenLog
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LOG=" $LogFile
  ${If} ${Errors}
  ${OrIf} $LogFile == ""
    StrCpy $LogFile "$TEMP\Trevalise-Setup.log"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro OpenLogFunction ""
!insertmacro OpenLogFunction "un."

!macro LogLine TEXT
  Push $9
  ClearErrors
  FileOpen $9 $LogFile a
  ${IfNot} ${Errors}
    FileSeek $9 0 END
    FileWrite $9 "${TEXT}$\r$\n"
    FileClose $9
  ${EndIf}
  Pop $9
  DetailPrint "${TEXT}"
!macroend
!define Log "!insertmacro LogLine"

; Ends setup with exit status 2 after saying why (in the log, and in a box unless silent).
!macro FailWith TEXT
  ${Log} "Setup failed: ${TEXT}"
  MessageBox MB_ICONSTOP|MB_OK "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend
!define Fail "!insertmacro FailWith"

!macro FailOnErrorWith TEXT
  ${If} ${Errors}
    ${Fail} "${TEXT}"
  ${EndIf}
!macroend
!define FailOnError "!insertmacro FailOnErrorWith"
