; The Windows installer: a per-user install that needs no administrator. It
; puts zzVelmora.scr and the licence texts into the user's own programs
; folder, makes it the user's screen saver, and registers an uninstaller
; with the list of installed apps. /S installs and uninstalls silently.
;
; scripts/build-windows builds it with makensis, naming what goes in:
;   VERSION   the program's version (three numbers)
;   STAGE     a folder holding exactly the files to install
;   FILES     an include file with two macros made from that folder's list:
;             CheckFiles, which checks (CheckFolder, CheckFile) that each
;             can be written, and RemoveFiles, which deletes each
;   ICON      the program's icon
;   OUTFILE   the installer to write
;   SIGN      (optional) a command that signs the executable it is given in
;             place, run on the uninstaller before it is packed

; Windows on 64-bit only, and 64-bit Wine cannot start NSIS's default
; 32-bit installer.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh

!define PRODUCT zzVelmora
!define PUBLISHER "zzVelmora authors"
!define PROGRAM "zzVelmora.scr"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define DESKTOP_KEY "Control Panel\Desktop"
; SystemParametersInfo: SPI_SETSCREENSAVEACTIVE, SPIF_SENDCHANGE
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_SENDCHANGE 2

!include "${FILES}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN
    !uninstfinalize '"${SIGN}" "%1"'
!endif
; An earlier install is upgraded where it is.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
; A file that cannot be written ends the install; it is never skipped.
AllowSkipFiles off
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed and is now your screen saver."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Open the screen-saver settings"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenScreenSaverSettings
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "${PRODUCT} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"

; Set when this run made the install folder, so that a failed run can take
; it away again; a folder that was there before is never removed.
Var MadeFolder

Function OpenScreenSaverSettings
    Exec '"$SYSDIR\control.exe" desk.cpl,,@screensaver'
FunctionEnd

; A folder the install writes into: made later if it is missing, written to
; by a probe file if it is there, and not a file.
!macro CheckFolder path
    ${If} ${FileExists} "${path}\*.*"
        ClearErrors
        FileOpen $0 "${path}\${PRODUCT}-setup.tmp" w
        ${If} ${Errors}
            Push "${path}"
            Call CannotWrite
        ${EndIf}
        FileClose $0
        Delete "${path}\${PRODUCT}-setup.tmp"
    ${ElseIf} ${FileExists} "${path}"
        Push "${path}"
        Call CannotWrite
    ${EndIf}
!macroend

; A file the install writes: not a folder, and writable if it is there.
; Opening it for appending changes nothing in it.
!macro CheckFile path
    ${If} ${FileExists} "${path}\*.*"
        Push "${path}"
        Call CannotWrite
    ${ElseIf} ${FileExists} "${path}"
        ClearErrors
        FileOpen $0 "${path}" a
        ${If} ${Errors}
            Push "${path}"
            Call CannotWrite
        ${EndIf}
        FileClose $0
    ${EndIf}
!macroend

Function CannotWrite
    Pop $0
    MessageBox MB_OK|MB_ICONSTOP "Cannot write $0.$\r$\n$\r$\nChoose another folder, or make this one writable, and install again." /SD IDOK
    DetailPrint "Cannot write $0"
    Abort
FunctionEnd

; The checks run before anything is written, so that an install that
; cannot finish changes nothing: the install folder must be a folder, or
; be made, and every file and folder the install writes must be writable.
Function CheckInstallFolder
    StrCpy $MadeFolder 0
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        ClearErrors
        ${If} ${FileExists} "$INSTDIR"
            SetErrors
        ${Else}
            CreateDirectory "$INSTDIR"
        ${EndIf}
        ${If} ${Errors}
            Push "$INSTDIR"
            Call CannotWrite
        ${EndIf}
        StrCpy $MadeFolder 1
    ${EndIf}
    !insertmacro CheckFiles
    !insertmacro CheckFile "$INSTDIR\${UNINSTALLER}"
FunctionEnd

; Whatever this run wrote goes again; the registry is written only after
; every file is in place, so there is nothing to undo there.
Function .onInstFailed
    ${If} $MadeFolder == 1
        RMDir /r "$INSTDIR"
    ${EndIf}
    SetErrorLevel 2
FunctionEnd

Section
    Call CheckInstallFolder
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    ClearErrors
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${If} ${Errors}
        Push "$INSTDIR\${UNINSTALLER}"
        Call CannotWrite
    ${EndIf}

    ; Listed under the installed apps.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; The user's screen saver from now on. The short form of the path has no
    ; spaces, which older parts of the system expect there.
    GetFullPathName /SHORT $0 "$INSTDIR\${PROGRAM}"
    ${If} $0 == ""
        StrCpy $0 "$INSTDIR\${PROGRAM}"
    ${EndIf}
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$0"
    WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
    ; Tells the running session, which otherwise reads the setting only at
    ; the next sign-in.
    System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_SENDCHANGE})'
SectionEnd

Section Uninstall
    ; The screen saver setting goes only while it still names this
    ; program: a saver the user chose since then stays.
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    GetFullPathName /SHORT $1 "$INSTDIR\${PROGRAM}"
    ${If} $0 == "$INSTDIR\${PROGRAM}"
    ${OrIf} $0 == $1
        DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}

    ; Only what the installer put there; the folder goes when that leaves
    ; it empty.
    !insertmacro RemoveFiles
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
