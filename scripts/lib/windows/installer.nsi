; The Windows installer of Quorvel, made by scripts/windows with makensis:
;   makensis -DVERSION=1.4.9 -DSOURCE=<build/windows/Quorvel> -DOUTFILE=<Quorvel-Setup-1.4.9.exe> installer.nsi
; A per-user install (no administrator rights): the program folder under the user's local
; programs folder, a Start menu entry and an uninstaller that removes exactly what it installed.
; The files are listed when the installer is made, so the uninstaller deletes those files and
; no others. The qorv:// keys are written by the program at each start; the uninstaller removes
; them when they name this installation's program.

; A 64-bit installer for a 64-bit program (and a wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "Quorvel-Setup-${VERSION}.exe"
!endif

!define PRODUCT "Quorvel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvel"
InstallDirRegKey HKCU "Software\Quorvel" "InstallDir"
Icon "${SOURCE}\quorvel.ico"
UninstallIcon "${SOURCE}\quorvel.ico"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Quorvel"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${SOURCE}.files.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Quorvel.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.ico"
  WriteRegStr HKCU "Software\Quorvel" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !include "${SOURCE}.unfiles.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quorvel.lnk"
  ; The link handler only while it is this installation's program; another copy keeps its own.
  ReadRegStr $0 HKCU "Software\Classes\qorv\shell\open\command" ""
  StrCmp $0 '"$INSTDIR\quorvel.exe" "%1"' 0 +2
    DeleteRegKey HKCU "Software\Classes\qorv"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Quorvel"
SectionEnd
