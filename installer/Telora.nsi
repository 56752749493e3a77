; Telora's installer. It carries both builds of the program and installs the
; one that matches the PowerPoint registered on the PC: the plug-in's hooks
; only ever load into a process of their own bitness.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DVERSION_MAJOR=x -DVERSION_MINOR=y
;          -DBIN32=<32-bit bin> -DBIN64=<64-bit bin> -DHOST_XML=<res/host.xml>
;          -DICON=<Telora.ico> -DFILES_NSH=<generated Files.nsh> -DOUTFILE=<setup.exe> Telora.nsi
;
; Command line of the installer (besides NSIS's own /S and /D=folder):
;   /AUTOSTART  selects "start with Windows" (off by default, also when silent).

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!addincludedir "${__FILEDIR__}"
!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include "${FILES_NSH}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Telora"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define PUBLISHER "Telora"

Name "Telora"
OutFile "${OUTFILE}"
; Empty: .onInit picks the program-files folder of the chosen build, unless /D= gave one.
InstallDir ""
BrandingText "Telora ${VERSION}"

Var Build          ; "32" or "64": the build this run installs
Var PowerPoint     ; "32", "64" or "": the PowerPoint found on the PC
Var PreviousDir    ; where an earlier install lives, "" when none
Var BuildNote      ; what the finish page says about the choice

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TEXT "$(TeloraFinishText)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The same languages as the program's language modules; the first is the fallback.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "TradChinese"
!include "Languages.nsh"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Telora"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Telora Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Telora"

!include "SystemLanguage.nsh"
!include "RunningCopies.nsh"
!include "PowerPoint.nsh"

; Programs and Features lists 32- and 64-bit programs from both registry
; views; all of Telora's entries live in the machine's own (64-bit) view, so
; an upgrade that changes the build finds and replaces them.
!macro TeloraRegView
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
!macroend

; Phones reach the remote's server over the local network: the firewall lets
; them in to Telora.exe alone, on private networks only. netsh is taken by its
; full path, never from the search path, as the installer runs elevated.
!define FIREWALL_RULE 'name="Telora" program="$INSTDIR\Telora.exe"'
!macro TeloraDeleteFirewallRule
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule ${FIREWALL_RULE}'
    Pop $0
!macroend


Function un.onInit
    !insertmacro TeloraSystemLanguage
FunctionEnd

; An earlier install in another folder (another build, or a folder the user
; changed) goes, and its settings come along to the new folder.
Function RetireEarlierInstall
    ${If} $PreviousDir == ""
    ${OrIf} $PreviousDir == $INSTDIR
        Return
    ${EndIf}
    ${IfNot} ${FileExists} "$PreviousDir\Uninstall.exe"
        Return
    ${EndIf}
    ${IfNot} ${FileExists} "$INSTDIR\host.xml"
    ${AndIf} ${FileExists} "$PreviousDir\host.xml"
        CreateDirectory "$INSTDIR"
        CopyFiles /SILENT "$PreviousDir\host.xml" "$INSTDIR"
    ${EndIf}
    DetailPrint "$(TeloraRetiring) $PreviousDir"
    ; _? runs the uninstaller in place and waits for it; it cannot delete itself then.
    ExecWait '"$PreviousDir\Uninstall.exe" /S _?=$PreviousDir'
    Delete "$PreviousDir\Uninstall.exe"
    RMDir "$PreviousDir"
FunctionEnd

Section "-Prepare"
    Call AskRunningCopiesToExit
    Call RetireEarlierInstall
SectionEnd

; One build per section: .onInit leaves only the chosen one selected, so the
; space the pages show is that build's.
Section "-Build32" SecBuild32
    SetOutPath "$INSTDIR"
    !insertmacro TeloraProgramFiles "${BIN32}"
SectionEnd

Section "-Build64" SecBuild64
    SetOutPath "$INSTDIR"
    !insertmacro TeloraProgramFiles "${BIN64}"
SectionEnd

Section "$(TeloraSecProgram)" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    ; The defaults of every user's settings (each user's own go to their
    ; application data); one an administrator edited, or an earlier version
    ; wrote, stays on an upgrade.
    SetOverwrite off
    File "${HOST_XML}"
    SetOverwrite on
    ; Telora.exe takes the uninstaller beside it as the sign of an installed
    ; copy, whose settings are written per user: keep its name and folder.
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\Telora.lnk" "$INSTDIR\Telora.exe"

    !insertmacro TeloraRegView
    ; The start-with-Windows section writes it again when chosen.
    DeleteRegValue HKLM "${RUN_KEY}" "Telora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Telora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Telora.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; An upgrade in place finds its own rule: it goes first, so that there is
    ; one. A firewall that cannot be told (its service stopped, a policy) does
    ; not stop the install: Windows asks the first time Telora listens.
    !insertmacro TeloraDeleteFirewallRule
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule ${FIREWALL_RULE} dir=in action=allow profile=private protocol=TCP'
    Pop $0
    ${If} $0 != 0
        DetailPrint "$(TeloraFirewallFailed) ($0)"
    ${EndIf}
    DetailPrint "$BuildNote"
SectionEnd

Section /o "$(TeloraSecAutostart)" SecAutostart
    !insertmacro TeloraRegView
    WriteRegStr HKLM "${RUN_KEY}" "Telora" '"$INSTDIR\Telora.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(TeloraDescProgram)"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "$(TeloraDescAutostart)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; After the sections: it selects them by their indexes.
Function .onInit
    !insertmacro TeloraSystemLanguage
    Call FindPowerPoint
    StrCpy $Build 32
    ${If} $PowerPoint == 64
        StrCpy $Build 64
        StrCpy $BuildNote "$(TeloraNote64)"
        !insertmacro UnselectSection ${SecBuild32}
    ${ElseIf} $PowerPoint == 32
        StrCpy $BuildNote "$(TeloraNote32)"
        !insertmacro UnselectSection ${SecBuild64}
    ${Else}
        StrCpy $BuildNote "$(TeloraNoteNone)"
        !insertmacro UnselectSection ${SecBuild64}
    ${EndIf}

    !insertmacro TeloraRegView
    ReadRegStr $PreviousDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == ""
        ${If} $Build == 64
            StrCpy $INSTDIR "$PROGRAMFILES64\Telora"
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES32\Telora"
        ${EndIf}
        ; An earlier install of the same build is updated where it is.
        ${If} $PreviousDir != ""
            Push "$PreviousDir\Telora.exe"
            Call PeMachine
            Pop $0
            ${If} $0 = ${MACHINE_X64}
            ${AndIf} $Build == 64
                StrCpy $INSTDIR $PreviousDir
            ${ElseIf} $0 = ${MACHINE_X86}
            ${AndIf} $Build == 32
                StrCpy $INSTDIR $PreviousDir
            ${EndIf}
        ${EndIf}
    ${EndIf}

    ; Start with Windows: as the earlier install had it, or as asked for.
    ReadRegStr $0 HKLM "${RUN_KEY}" "Telora"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/AUTOSTART" $2
    ${If} $0 != ""
    ${OrIfNot} ${Errors}
        !insertmacro SelectSection ${SecAutostart}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.AskRunningCopiesToExit
    !insertmacro TeloraDeleteFirewallRule
    !insertmacro TeloraDeleteProgramFiles
    Delete "$INSTDIR\host.xml"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "$SMPROGRAMS\Telora.lnk"

    !insertmacro TeloraRegView
    DeleteRegValue HKLM "${RUN_KEY}" "Telora"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
