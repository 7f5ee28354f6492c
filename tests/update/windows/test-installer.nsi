; A tiny installer for the update tests: installs nothing, runs silently with /S, and writes
; what it was started with to velko-test-installer-report.txt in its temporary folder.
Unicode true
Target amd64-unicode
Name "Velko-voting test installer"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$TEMP\velko-test-install"
ShowInstDetails nevershow
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh

Var Params
Var Update
Var Restart

Function .onInit
  ${GetParameters} $Params
  StrCpy $Update 0
  StrCpy $Restart 0
  ClearErrors
  ${GetOptions} $Params "/UPDATE" $0
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $Params "/R" $0
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
FunctionEnd

Section
  ${If} ${Silent}
    StrCpy $1 1
  ${Else}
    StrCpy $1 0
  ${EndIf}
  FileOpen $2 "$TEMP\velko-test-installer-report.txt" w
  FileWrite $2 "silent=$1 update=$Update restart=$Restart params=[$Params]"
  FileClose $2
SectionEnd
