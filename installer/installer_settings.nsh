; The deployment settings under HKLM\Software\Trevalise Limited\Commerce. What is there already is
; the starting point (kept on reinstall and upgrade), then a /SETTINGSFILE=FILE ([Commerce] section,
; Name=Value lines), then the switches, then the settings page. Empty means "leave as it is".
; DigestSalt and SegmentIV come only from the settings file or the page's hidden fields: a command
; line is seen by process lists and deployment tools' logs.

!macro ReadSwitch NAME VAR
  ClearErrors
  ${GetOptions} $R0 "/${NAME}=" $0
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
    StrCpy ${VAR} $0
  ${EndIf}
!macroend

!macro ReadFromFile FILE NAME VAR
  ClearErrors
  ReadINIStr $0 "${FILE}" "Commerce" "${NAME}"
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
    StrCpy ${VAR} $0
  ${EndIf}
!macroend

Function ReadSettings
  ReadRegStr $StoreDomain HKLM "${SETTINGS_KEY}" "StoreDomain"
  ReadRegStr $SecureBaseURL HKLM "${SETTINGS_KEY}" "SecureBaseURL"
  ReadRegStr $InternalDomainSuffix HKLM "${SETTINGS_KEY}" "InternalDomainSuffix"
  ReadRegStr $RequestTimeoutMs HKLM "${SETTINGS_KEY}" "RequestTimeoutMs"
  ReadRegStr $WebAddress HKLM "${SETTINGS_KEY}" "WebAddress"
  ReadRegStr $ExtraCACertificates HKLM "${SETTINGS_KEY}" "ExtraCACertificates"
  StrCpy $DigestSalt ""
  StrCpy $SegmentIV ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SETTINGSFILE=" $1
  ${IfNot} ${Errors}
    ${IfNot} ${FileExists} $1
      ${Fail} "the settings file $1 does not exist"
    ${EndIf}
    ${Log} "Settings from $1"
    !insertmacro ReadFromFile $1 "StoreDomain" $StoreDomain
    !insertmacro ReadFromFile $1 "SecureBaseURL" $SecureBaseURL
    !insertmacro ReadFromFile $1 "InternalDomainSuffix" $InternalDomainSuffix
    !insertmacro ReadFromFile $1 "RequestTimeoutMs" $RequestTimeoutMs
    !insertmacro ReadFromFile $1 "WebAddress" $WebAddress
    !insertmacro ReadFromFile $1 "ExtraCACertificates" $ExtraCACertificates
    !insertmacro ReadFromFile $1 "DigestSalt" $DigestSalt
    !insertmacro ReadFromFile $1 "SegmentIV" $SegmentIV
  ${EndIf}
  !insertmacro ReadSwitch "STOREDOMAIN" $StoreDomain
  !insertmacro ReadSwitch "SECUREBASEURL" $SecureBaseURL
  !insertmacro ReadSwitch "INTERNALDOMAINSUFFIX" $InternalDomainSuffix
  !insertmacro ReadSwitch "REQUESTTIMEOUTMS" $RequestTimeoutMs
  !insertmacro ReadSwitch "WEBADDRESS" $WebAddress
  !insertmacro ReadSwitch "EXTRACACERTIFICATES" $ExtraCACertificates
FunctionEnd

; $SettingsProblem := what is wrong with the values (the library's own rules), or "".
Function CheckSettings
  StrCpy $SettingsProblem ""
  ${If} $SecureBaseURL != ""
    StrCpy $0 $SecureBaseURL 8
    StrCpy $1 $SecureBaseURL 1 -1
    StrLen $2 $SecureBaseURL
    ${If} $0 != "https://"
    ${OrIf} $1 != "/"
    ${OrIf} $2 <= 9
      StrCpy $SettingsProblem "SecureBaseURL must be an https address ending in $\"/$\" (it is $\"$SecureBaseURL$\")"
      Return
    ${EndIf}
  ${EndIf}
  ${If} $InternalDomainSuffix != ""
    StrCpy $0 $InternalDomainSuffix 1
    ${If} $0 != "."
      StrCpy $SettingsProblem "InternalDomainSuffix must begin with a dot (it is $\"$InternalDomainSuffix$\")"
      Return
    ${EndIf}
  ${EndIf}
  ${If} $RequestTimeoutMs != ""
    IntOp $0 $RequestTimeoutMs + 0
    ${If} "$0" != "$RequestTimeoutMs"
    ${OrIf} $0 < 1
    ${OrIf} $0 > 3600000
      StrCpy $SettingsProblem "RequestTimeoutMs must be a whole number of milliseconds from 1 to 3600000 (it is $\"$RequestTimeoutMs$\")"
      Return
    ${EndIf}
  ${EndIf}
  StrLen $0 $DigestSalt
  ${If} $0 <> 0
  ${AndIf} $0 <> 13
    StrCpy $SettingsProblem "DigestSalt must be 13 characters long"
    Return
  ${EndIf}
  StrLen $0 $SegmentIV
  ${If} $0 <> 0
  ${AndIf} $0 <> 16
    StrCpy $SettingsProblem "SegmentIV must be 16 characters long"
    Return
  ${EndIf}
FunctionEnd

!macro WriteSetting NAME VAR
  ${If} ${VAR} != ""
    WriteRegStr HKLM "${SETTINGS_KEY}" "${NAME}" ${VAR}
    ${Log} "Setting ${NAME} = ${VAR}"
  ${Else}
    ${Log} "Setting ${NAME} not set: the library's default applies, or the step needing it reports it missing"
  ${EndIf}
!macroend

!macro WriteSecret NAME VAR
  ${If} ${VAR} != ""
    WriteRegStr HKLM "${SETTINGS_KEY}" "${NAME}" ${VAR}
    ${Log} "Setting ${NAME} written (its value is not logged)"
  ${Else}
    ReadRegStr $0 HKLM "${SETTINGS_KEY}" "${NAME}"
    ${If} $0 == ""
      ${Log} "Setting ${NAME} not set: the till cannot settle until it is"
    ${Else}
      ${Log} "Setting ${NAME} kept"
    ${EndIf}
  ${EndIf}
!macroend

Function WriteSettings
  ClearErrors
  !insertmacro WriteSetting "StoreDomain" $StoreDomain
  !insertmacro WriteSetting "SecureBaseURL" $SecureBaseURL
  !insertmacro WriteSetting "InternalDomainSuffix" $InternalDomainSuffix
  !insertmacro WriteSetting "RequestTimeoutMs" $RequestTimeoutMs
  !insertmacro WriteSetting "WebAddress" $WebAddress
  !insertmacro WriteSetting "ExtraCACertificates" $ExtraCACertificates
  !insertmacro WriteSecret "DigestSalt" $DigestSalt
  !insertmacro WriteSecret "SegmentIV" $SegmentIV
  StrCpy $DigestSalt ""
  StrCpy $SegmentIV ""
  ${FailOnError} "cannot write the settings under HKEY_LOCAL_MACHINE\${SETTINGS_KEY}"
FunctionEnd

!macro SettingsRow ROW LABEL HANDLE VALUE KIND
  ${NSD_CreateLabel} 0 ${ROW}u 41% 10u "${LABEL}"
  Pop $0
  ${NSD_Create${KIND}} 42% ${ROW}u 55% 12u "${VALUE}"
  Pop ${HANDLE}
!macroend

Function SettingsPage
  !insertmacro MUI_HEADER_TEXT "Store settings" "How the till reaches the store's web store."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 26u "Values already set on this PC are shown; an empty time limit means 60000 ms. Leave the digest salt and the segment IV empty to keep what is set."
  Pop $0
  !insertmacro SettingsRow 28 "Store domain" $hStoreDomain $StoreDomain Text
  !insertmacro SettingsRow 44 "Secure base URL (https, ending in /)" $hSecureBaseURL $SecureBaseURL Text
  !insertmacro SettingsRow 60 "Internal domain suffix" $hInternalDomainSuffix $InternalDomainSuffix Text
  !insertmacro SettingsRow 76 "Request time limit (ms)" $hRequestTimeoutMs $RequestTimeoutMs Number
  !insertmacro SettingsRow 92 "Digest salt (13 characters)" $hDigestSalt "" Password
  !insertmacro SettingsRow 108 "Segment IV (16 characters)" $hSegmentIV "" Password
  nsDialogs::Show
FunctionEnd

Function SettingsPageLeave
  ${NSD_GetText} $hStoreDomain $StoreDomain
  ${NSD_GetText} $hSecureBaseURL $SecureBaseURL
  ${NSD_GetText} $hInternalDomainSuffix $InternalDomainSuffix
  ${NSD_GetText} $hRequestTimeoutMs $RequestTimeoutMs
  ${NSD_GetText} $hDigestSalt $0
  ${If} $0 != ""
    StrCpy $DigestSalt $0
  ${EndIf}
  ${NSD_GetText} $hSegmentIV $0
  ${If} $0 != ""
    StrCpy $SegmentIV $0
  ${EndIf}
  Call CheckSettings
  ${If} $SettingsProblem != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK $SettingsProblem
    Abort
  ${EndIf}
FunctionEnd
