; The Windows installer of vtk290, made by scripts/windows/build.sh:
;   makensis -DVERSION=1.0.0.1 -DSTAGE=<folder with vtk290\ and the lists> -DOUTFILE=<setup.exe>
; It installs for the user alone (no administrator rights), into a folder the user may write,
; so that the program's own online update can place its files beside the program. Start menu
; entries for the program, the manual and the uninstaller; the uninstaller removes exactly the
; installed files (and the update's downloads), never the user's backups and history in
; %APPDATA%\vtk290. "/S" installs and uninstalls silently.
; A 64-bit installer for the 64-bit program (it also runs where only 64-bit programs do).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vtk290"

Name "vtk290 ${VERSION}"
Caption "vtk290 ${VERSION} – Serviceprogramm für den Schaltverstärker KT 290"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\vtk290"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductName" "vtk290"
VIAddVersionKey /LANG=1031 "FileDescription" "vtk290 Setup"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "CompanyName" "KT-Messtechnik GmbH"
VIAddVersionKey /LANG=1031 "LegalCopyright" "KT-Messtechnik GmbH"

!include "MUI2.nsh"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vtk290.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

Section "vtk290"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\vtk290\*.*"
  WriteUninstaller "$INSTDIR\Deinstallieren.exe"

  SetShellVarContext current
  CreateDirectory "$SMPROGRAMS\vtk290"
  CreateShortcut "$SMPROGRAMS\vtk290\vtk290.lnk" "$INSTDIR\vtk290.exe"
  CreateShortcut "$SMPROGRAMS\vtk290\KT290 Bedienungsanleitung.lnk" "$INSTDIR\KT290 Bedienungsanleitung.pdf"
  CreateShortcut "$SMPROGRAMS\vtk290\vtk290 deinstallieren.lnk" "$INSTDIR\Deinstallieren.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "vtk290 – Serviceprogramm KT 290"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "KT-Messtechnik GmbH"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vtk290.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Deinstallieren.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Deinstallieren.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
!include "${STAGE}\delete.nsh"
  ; What the online update stored beside the program.
  Delete "$INSTDIR\vtk290.ex_"
  Delete "$INSTDIR\update.exe"
  Delete "$INSTDIR\Deinstallieren.exe"
!include "${STAGE}\rmdir.nsh"
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\vtk290\vtk290.lnk"
  Delete "$SMPROGRAMS\vtk290\KT290 Bedienungsanleitung.lnk"
  Delete "$SMPROGRAMS\vtk290\vtk290 deinstallieren.lnk"
  RMDir "$SMPROGRAMS\vtk290"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
