; The setup program a store runs on a till or a back-office PC (or pushes silently to many):
;   makensis -DVERSION=x.y.z -DBIN=<build-win32/bin> -DOUTFILE=<Trevalise-Setup-x.y.z.exe> trevalise.nsi
; Optional: -DNOCOMPRESS (a quick build for tests). The switches are described in README.md,
; "Installing on Windows". The installer is 32-bit and so writes the 32-bit registry view, which is
; the one the 32-bit library and programs read (WOW6432Node on 64-bit Windows).

Unicode true
!ifndef VERSION | BIN | OUTFILE
  !error "give -DVERSION=, -DBIN= and -DOUTFILE="
!endif
!ifdef NOCOMPRESS
  SetCompress off
!else
  SetCompressor /SOLID lzma
!endif

!define PRODUCT "Trevalise Commerce"
!define PUBLISHER "Trevalise Limited"
!define COMPANY_KEY "Software\Trevalise Limited"
!define SETTINGS_KEY "${COMPANY_KEY}\Commerce"
!define APPDIRS_KEY "${COMPANY_KEY}\AppDirs"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TrevaliseCommerce"
!define MENU_FOLDER "Trevalise"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES\Trevalise\RMS Plugins"
; A reinstall or upgrade goes where the last one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"
ShowInstDetails show
; A file that cannot be replaced (the POS still holding the DLL) fails setup instead of being skipped.
AllowSkipFiles off
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "Sections.nsh"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "The till's plug-in and the back-office programs go into this folder. On a till, choose the folder the point-of-sale program loads its plug-ins from."
!insertmacro MUI_PAGE_DIRECTORY
Page custom SettingsPage SettingsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var LogFile
Var StoreDomain
Var SecureBaseURL
Var InternalDomainSuffix
Var RequestTimeoutMs
Var WebAddress
Var ExtraCACertificates
; Entered or read from the settings file only; never shown back, never logged.
Var DigestSalt
Var SegmentIV
Var SettingsProblem
Var hStoreDomain
Var hSecureBaseURL
Var hInternalDomainSuffix
Var hRequestTimeoutMs
Var hDigestSalt
Var hSegmentIV

!include "installer_log.nsh"
!include "installer_settings.nsh"

Section "Till: the point-of-sale plug-in" SecTill
  SetRegView 32
  SetOutPath "$INSTDIR"
  ${Log} "Till: TrevaliseCommerce.dll and poshost.exe into $INSTDIR"
  ClearErrors
  File "${BIN}/TrevaliseCommerce.dll"
  File "${BIN}/poshost.exe"
  ${FailOnError} "cannot write the till's files into $INSTDIR"
SectionEnd

Section "Back office: packing lists, settlements" SecBackOffice
  SetRegView 32
  SetOutPath "$INSTDIR"
  ${Log} "Back office: Slipwise.exe, settlements.exe and their templates into $INSTDIR"
  ClearErrors
  File "${BIN}/Slipwise.exe"
  File "${BIN}/a4-picklist.rav"
  File "${BIN}/settlements.exe"
  File "${BIN}/settlements.rav"
  ${FailOnError} "cannot write the back office's files into $INSTDIR"
  ; Slipwise looks for its template in this folder.
  WriteRegStr HKLM "${APPDIRS_KEY}" "VYNInstallDir" "$INSTDIR\"
  ; Everyone on the PC prints packing lists; the day's report goes to the shared documents.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${MENU_FOLDER}"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${MENU_FOLDER}\Print packing lists.lnk" "$INSTDIR\Slipwise.exe"
  CreateShortCut "$SMPROGRAMS\${MENU_FOLDER}\Database connection.lnk" "$INSTDIR\Slipwise.exe" "-configuredb"
  SetOutPath "$DOCUMENTS"
  CreateShortCut "$SMPROGRAMS\${MENU_FOLDER}\Day's settlements (PDF).lnk" "$INSTDIR\settlements.exe" \
    "report --pdf=$\"Day's settlements.pdf$\""
  SetOutPath "$INSTDIR"
  ${FailOnError} "cannot make the Start-menu entries in $SMPROGRAMS\${MENU_FOLDER}"
  ${Log} "Start menu: $SMPROGRAMS\${MENU_FOLDER}"
SectionEnd

Section "-Settings and uninstaller"
  SetRegView 32
  ; Qt is linked into the programs: its licence texts go with them, whatever the components.
  SetOutPath "$INSTDIR\licenses"
  ClearErrors
  File "${BIN}/licenses/Qt-LGPL-3.0.txt"
  File "${BIN}/licenses/GPL-3.0.txt"
  ${FailOnError} "cannot write the licence texts into $INSTDIR\licenses"
  SetOutPath "$INSTDIR"
  Call WriteSettings
  ClearErrors
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; A component left out of a later run stays installed, so the record is what the folder holds.
  ${If} ${FileExists} "$INSTDIR\TrevaliseCommerce.dll"
  ${AndIf} ${FileExists} "$INSTDIR\Slipwise.exe"
    StrCpy $0 "TILL BACKOFFICE"
  ${ElseIf} ${FileExists} "$INSTDIR\TrevaliseCommerce.dll"
    StrCpy $0 "TILL"
  ${Else}
    StrCpy $0 "BACKOFFICE"
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Components" $0
  ${Log} "Components in $INSTDIR: $0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${FailOnError} "cannot write the uninstaller or its Add/Remove Programs entry"
  ${Log} "Installed ${PRODUCT} ${VERSION} into $INSTDIR"
SectionEnd

Function .onInit
  SetRegView 32
  Call OpenLog
  ${Log} "${PRODUCT} ${VERSION} setup"
  ${GetParameters} $R0
  ; The switches choose the components (and preselect them on the components page).
  ClearErrors
  ${GetOptions} $R0 "/TILL" $0
  ${If} ${Errors}
    StrCpy $1 0
  ${Else}
    StrCpy $1 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/BACKOFFICE" $0
  ${If} ${Errors}
    StrCpy $2 0
  ${Else}
    StrCpy $2 1
  ${EndIf}
  ; Neither switch: what the installation before had (a till stays a till on upgrade), else both.
  ${If} $1 = 0
  ${AndIf} $2 = 0
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Components"
    ${If} $0 == "TILL"
      StrCpy $1 1
    ${ElseIf} $0 == "BACKOFFICE"
      StrCpy $2 1
    ${EndIf}
  ${EndIf}
  ${If} $1 = 1
  ${OrIf} $2 = 1
    ${IfNot} $1 = 1
      !insertmacro UnselectSection ${SecTill}
    ${EndIf}
    ${IfNot} $2 = 1
      !insertmacro UnselectSection ${SecBackOffice}
    ${EndIf}
  ${EndIf}
  Call ReadSettings
  ${If} ${Silent}
    Call CheckSettings
    ${If} $SettingsProblem != ""
      ${Fail} $SettingsProblem
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onSelChange
  ${IfNot} ${SectionIsSelected} ${SecTill}
  ${AndIfNot} ${SectionIsSelected} ${SecBackOffice}
    !insertmacro SelectSection ${SecTill}
  ${EndIf}
FunctionEnd

Function .onInstFailed
  ${Log} "Setup failed: a file in $INSTDIR could not be written (is the point-of-sale program still running?)"
  SetErrorLevel 2
FunctionEnd

Section "Uninstall"
  SetRegView 32
  Call un.OpenLog
  ${Log} "Removing ${PRODUCT} from $INSTDIR"
  Delete "$INSTDIR\TrevaliseCommerce.dll"
  Delete "$INSTDIR\poshost.exe"
  Delete "$INSTDIR\Slipwise.exe"
  Delete "$INSTDIR\a4-picklist.rav"
  Delete "$INSTDIR\settlements.exe"
  Delete "$INSTDIR\settlements.rav"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$INSTDIR\licenses\Qt-LGPL-3.0.txt"
  Delete "$INSTDIR\licenses\GPL-3.0.txt"
  RMDir "$INSTDIR\licenses"
  ; Only when empty: a store may keep its database or logs here.
  RMDir "$INSTDIR"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${MENU_FOLDER}\Print packing lists.lnk"
  Delete "$SMPROGRAMS\${MENU_FOLDER}\Database connection.lnk"
  Delete "$SMPROGRAMS\${MENU_FOLDER}\Day's settlements (PDF).lnk"
  RMDir "$SMPROGRAMS\${MENU_FOLDER}"
  ; The folder named there is gone; the store's settings stay.
  ReadRegStr $0 HKLM "${APPDIRS_KEY}" "VYNInstallDir"
  ${If} $0 == "$INSTDIR\"
    DeleteRegValue HKLM "${APPDIRS_KEY}" "VYNInstallDir"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Log} "Program files and Start-menu entries removed."
  ${Log} "Kept: the settings under HKEY_LOCAL_MACHINE\${COMPANY_KEY} and each user's database connection, the store's database and its logs."
  ${If} ${FileExists} "$INSTDIR\*.*"
    ${Log} "Kept: $INSTDIR holds files setup did not install."
  ${EndIf}
  SetDetailsPrint both
  DetailPrint "Kept: the store's settings in the registry, its database and its logs."
SectionEnd

Function un.onInit
  SetRegView 32
FunctionEnd
