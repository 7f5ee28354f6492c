; The per-user installer of the program: no administrator rights, everything under the user's
; own folders and registry. Also what a running program hands an update to, as
;   setup.exe /S /UPDATE /R
; /S  installs silently; /UPDATE first waits for the running program to end; /R starts the
; program again when done.
;
; Defined by the build (makensis -D...): PRODUCT, VERSION, IDENTIFIER, PUBLISHER, PROGRAM (the
; program file to install), LOADER (the WebView2 loader beside it), ICON, OUTFILE; SIGN_UNINSTALLER,
; when given, is the command that signs the uninstaller in place ("%1" stands for its file);
; UPDATE_WAIT_STEPS, when given, replaces the wait for a running program (tests shorten it).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include WordFunc.nsh

!define EXE "velko-voting.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The runtime's client id in its updater's registry keys, where an installed runtime leaves its
; version ("pv").
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The oldest runtime that has everything the program uses, given by the build from the
; program's own floor (WEBVIEW2_MIN_VERSION); the program refuses to start on anything older.
!ifndef WEBVIEW2_MIN_VERSION
  !error "WEBVIEW2_MIN_VERSION is not defined"
!endif
; How long /UPDATE waits for the running program before giving up, in 250 ms steps.
!ifndef UPDATE_WAIT_STEPS
  !define UPDATE_WAIT_STEPS 240
!endif

; The webview's profile folder is named by it, and an uninstall may remove that folder.
!if "${IDENTIFIER}" == ""
  !error "IDENTIFIER is empty"
!endif

!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER}'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; The user's own programs folder (FOLDERID_UserProgramFiles).
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

; The installed runtime's version ("" when there is none), and whether the program can start
; on it; the Finish page follows them.
Var RuntimeVersion
Var RuntimeUsable
Var FinishText

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowFinishPage
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first is the one for every display language that is not another of these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Farsi"
!include /CHARSET=UTF8 "${__FILEDIR__}/installer_strings.nsh"

Var Update
Var Restart

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  StrCpy $Update 0
  StrCpy $Restart 0
  StrCpy $RuntimeUsable 0
  StrCpy $FinishText "$(MUI_TEXT_FINISH_INFO_TEXT)"
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
FunctionEnd

; The program that handed over an update ends itself shortly after starting us; one that runs
; while it is uninstalled is the user's to close. While it runs, the system refuses to open its
; file for writing; that is what is waited for. A silent run waits up to UPDATE_WAIT_STEPS for
; it and then gives up (exit status 2); a user is asked at once.
!macro WAIT_FOR_RUNNING_PROGRAM prefix
Function ${prefix}WaitForRunningProgram
  IfFileExists "$INSTDIR\${EXE}" 0 done
  StrCpy $2 0
  retry:
    ClearErrors
    FileOpen $3 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $3
      Goto done
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= ${UPDATE_WAIT_STEPS}
    ${OrIfNot} ${Silent}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(TextStillRunning)" /SD IDCANCEL IDRETRY again
      SetErrorLevel 2
      Quit
      again:
      StrCpy $2 0
    ${EndIf}
    Sleep 250
    Goto retry
  done:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_RUNNING_PROGRAM ""
!insertmacro WAIT_FOR_RUNNING_PROGRAM "un."

Function CheckWebView2Runtime
  ReadRegStr $RuntimeVersion HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $RuntimeVersion == ""
  ${OrIf} $RuntimeVersion == "0.0.0.0"
    ReadRegStr $RuntimeVersion HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $RuntimeVersion == "0.0.0.0"
    StrCpy $RuntimeVersion ""
  ${EndIf}
  ; The runtime's own installer is Microsoft's to distribute, so it is not carried here.
  ${If} $RuntimeVersion == ""
    MessageBox MB_OK|MB_ICONINFORMATION "$(TextRuntimeMissing)" /SD IDOK
  ${Else}
    ${VersionCompare} "$RuntimeVersion" "${WEBVIEW2_MIN_VERSION}" $0
    ${If} $0 == 2
      MessageBox MB_OK|MB_ICONINFORMATION "$(TextRuntimeTooOld)" /SD IDOK
    ${Else}
      StrCpy $RuntimeUsable 1
    ${EndIf}
  ${EndIf}
  ${If} $RuntimeUsable != 1
    StrCpy $FinishText "$(TextFinishNeedsRuntime)"
  ${EndIf}
FunctionEnd

; A program that cannot start is not offered to be started.
Function ShowFinishPage
  ${If} $RuntimeUsable != 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Section "Install"
  ${If} $Update == 1
    Call WaitForRunningProgram
  ${EndIf}
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${EXE}" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call CheckWebView2Runtime
  ${If} $Restart == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  Call un.WaitForRunningProgram
FunctionEnd

Section "Uninstall"
  ; The program goes first, and nothing else while it cannot: it must never stay behind without
  ; its uninstaller, its shortcut and its entry in the Apps list.
  Delete "$INSTDIR\${EXE}"
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    MessageBox MB_OK|MB_ICONSTOP "$(TextProgramInUse)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; The webview's profile (sign-ins, cookies, storage) is the user's: a user is asked, a silent
  ; uninstall keeps it.
  ${IfNot} ${Silent}
  ${AndIf} ${FileExists} "$LOCALAPPDATA\${IDENTIFIER}\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(TextRemoveProfile)" IDNO keep_profile
    RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
    keep_profile:
  ${EndIf}
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
