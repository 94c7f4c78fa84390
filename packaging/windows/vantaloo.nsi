; The Windows installer, made by the build's `installer` target (Installer.cmake),
; which defines:
;   VERSION      the program's version, three numbers
;   PROGRAM      vantaloo.exe of the build
;   REMOTE       vantaloo-remote.exe of the build
;   SOURCE_DIR   the project's folder, for the pictures and the help page
;   MARKER       the argument that makes the program work in the user's own folder
;   OUTPUT       the installer's file
;
; It installs for every user of the machine: the programs with their pictures and help
; page in Program Files, a Start-menu shortcut, firewall rules that let controllers
; reach the two command channels and, when chosen, a shortcut that starts the program
; at log-on. The shortcuts start the program with the marker, so that each user's
; settings live in a folder of their own (%APPDATA%\Vantaloo), which the program makes;
; the uninstaller removes everything it installed and leaves those folders alone.
;
; Silent use: `setup.exe /S`, with `/STARTATLOGON` for the log-on shortcut;
; `uninstall.exe /S` removes it again.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The firewall rules, Program Files and the shortcuts of all users need it.
RequestExecutionLevel admin

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantaloo"
!define SHORTCUT "Vantaloo.lnk"
; The command channels' ports, which controllers on other machines connect to. The
; announcement is only sent, so it needs no rule.
!define KEYBOARD_PORT 9997
!define MOUSE_PORT 9999
!define KEYBOARD_RULE "Vantaloo keyboard channel"
!define MOUSE_RULE "Vantaloo mouse channel"
!define NETSH '"$SYSDIR\netsh.exe" advfirewall firewall'

Name "Vantaloo"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\Vantaloo"
; An install over an earlier one goes into the same folder.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vantaloo"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Vantaloo installer"
VIAddVersionKey "LegalCopyright" "Vantaloo developers"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A shortcut that starts the program as the user's own: the working folder does not
; matter, as the program moves into the user's folder itself.
!macro CreateProgramShortcut LINK
  SetOutPath "$INSTDIR"
  CreateShortCut "${LINK}" "$INSTDIR\vantaloo.exe" "${MARKER}" "" 0 SW_SHOWNORMAL "" \
    "Lets a controller on the network drive this desktop"
!macroend

; Lets controllers reach a channel's port, for this program only. A rule of the same
; name from an earlier install goes first, so a reinstall leaves one rule. Where netsh
; cannot do it (its firewall service off, or wine, which has no firewall), the install
; goes on and the details say what to allow by hand.
!macro AllowChannel RULE PORT
  nsExec::ExecToLog '${NETSH} delete rule name="${RULE}"'
  Pop $0
  nsExec::ExecToLog '${NETSH} add rule name="${RULE}" dir=in action=allow \
    program="$INSTDIR\vantaloo.exe" protocol=TCP localport=${PORT} enable=yes'
  Pop $0
  ${If} $0 != 0
    DetailPrint "No firewall rule for TCP port ${PORT} (netsh: $0): allow it for vantaloo.exe by hand"
  ${EndIf}
!macroend

!macro RemoveFirewallRule RULE
  nsExec::ExecToLog '${NETSH} delete rule name="${RULE}"'
  Pop $0
!macroend

Section "Vantaloo" SectionProgram
  SectionIn RO
  SetShellVarContext all

  SetOutPath "$INSTDIR"
  File "/oname=vantaloo.exe" "${PROGRAM}"
  File "/oname=vantaloo-remote.exe" "${REMOTE}"
  File "${SOURCE_DIR}/assets/icon.png"
  File "${SOURCE_DIR}/assets/header.png"
  SetOutPath "$INSTDIR\help"
  File "${SOURCE_DIR}/docs/help/index.html"

  !insertmacro CreateProgramShortcut "$SMPROGRAMS\${SHORTCUT}"
  ; A reinstall without the log-on start drops the shortcut of an earlier one.
  Delete "$SMSTARTUP\${SHORTCUT}"

  !insertmacro AllowChannel "${KEYBOARD_RULE}" ${KEYBOARD_PORT}
  !insertmacro AllowChannel "${MOUSE_RULE}" ${MOUSE_PORT}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vantaloo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vantaloo developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantaloo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Start at log-on" SectionStartAtLogon
  SetShellVarContext all
  !insertmacro CreateProgramShortcut "$SMSTARTUP\${SHORTCUT}"
SectionEnd

; A silent install has no page to choose on: the option chooses the log-on start.
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTATLOGON" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionStartAtLogon}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all

  ; A running program keeps its file: nothing is removed until it has ended.
  program_in_use:
  ClearErrors
  Delete "$INSTDIR\vantaloo.exe"
  ${If} ${Errors}
  ${AndIf} ${FileExists} "$INSTDIR\vantaloo.exe"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Vantaloo is running. End it with Exit in its tray icon's menu, then choose Retry." \
      /SD IDCANCEL IDRETRY program_in_use
    Abort "Vantaloo is running: nothing was removed."
  ${EndIf}

  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$SMSTARTUP\${SHORTCUT}"
  !insertmacro RemoveFirewallRule "${KEYBOARD_RULE}"
  !insertmacro RemoveFirewallRule "${MOUSE_RULE}"

  Delete "$INSTDIR\vantaloo-remote.exe"
  Delete "$INSTDIR\icon.png"
  Delete "$INSTDIR\header.png"
  Delete "$INSTDIR\help\index.html"
  RMDir "$INSTDIR\help"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Last: while the entry stands, the uninstall has not finished.
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
