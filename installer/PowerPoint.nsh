; Which PowerPoint is registered on the PC: its automation server, the ProgID
; "PowerPoint.Application" (or the version its CurVer names) -> CLSID ->
; LocalServer32. The registry view in which the registration is found does
; not tell the bitness: Windows shows a local server's registration to
; clients of both bitnesses (and Wine keeps LocalServer32 in both views), and
; a registration may be written to both. The program file it names does: the
; machine field of its PE header. A registration whose program cannot be read
; counts as none, and with none the 32-bit build is installed.

!define MACHINE_X86 0x014C
!define MACHINE_X64 0x8664

; Reads one little-endian 16-bit word from the file handle into out.
!macro TeloraReadWord handle out scratch
    FileReadByte ${handle} ${out}
    FileReadByte ${handle} ${scratch}
    IntOp ${scratch} ${scratch} << 8
    IntOp ${out} ${out} | ${scratch}
!macroend

; Stack: a program's path -> its PE machine (MACHINE_X86, MACHINE_X64, ...),
; 0 when the file is missing or no PE program.
Function PeMachine
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    ClearErrors
    ${DisableX64FSRedirection}
    FileOpen $1 $0 r
    ${EnableX64FSRedirection}
    StrCpy $0 0
    ${IfNot} ${Errors}
        !insertmacro TeloraReadWord $1 $2 $4
        ${If} $2 = 0x5A4D  ; "MZ"
            ; e_lfanew: where the PE header starts
            FileSeek $1 0x3C SET
            !insertmacro TeloraReadWord $1 $2 $4
            !insertmacro TeloraReadWord $1 $3 $4
            IntOp $3 $3 << 16
            IntOp $2 $2 | $3
            FileSeek $1 $2 SET
            !insertmacro TeloraReadWord $1 $2 $4
            !insertmacro TeloraReadWord $1 $3 $4
            ${If} $2 = 0x4550  ; "PE\0\0"
            ${AndIf} $3 = 0
                !insertmacro TeloraReadWord $1 $0 $4
            ${EndIf}
        ${EndIf}
        ${If} ${Errors}
            StrCpy $0 0
        ${EndIf}
        FileClose $1
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Stack: a LocalServer32 command -> the program's path: without quotes and
; options, environment variables expanded. Unquoted paths with blanks end
; after their ".exe".
Function ServerProgram
    Exch $0
    Push $1
    Push $2
    Push $3
    ExpandEnvStrings $0 $0
    StrCpy $1 $0 1
    ${If} $1 == '"'
        StrCpy $0 $0 "" 1
        StrCpy $2 0
        ${Do}
            StrCpy $1 $0 1 $2
            ${If} $1 == '"'
            ${OrIf} $1 == ""
                ${Break}
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
        StrCpy $0 $0 $2
    ${Else}
        StrLen $3 $0
        StrCpy $2 0
        ${DoWhile} $2 < $3
            StrCpy $1 $0 4 $2
            ${If} $1 == ".exe"  ; compares without case
                IntOp $2 $2 + 4
                StrCpy $0 $0 $2
                ${Break}
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Sets $PowerPoint from the registration in the registry view set last,
; when its program can be read; leaves it alone otherwise.
Function CheckRegisteredPowerPoint
    Push $0
    Push $1
    ReadRegStr $0 HKCR "PowerPoint.Application\CLSID" ""
    ${If} $0 == ""
        ReadRegStr $1 HKCR "PowerPoint.Application\CurVer" ""
        ${If} $1 != ""
            ReadRegStr $0 HKCR "$1\CLSID" ""
        ${EndIf}
    ${EndIf}
    ${If} $0 != ""
        ReadRegStr $1 HKCR "CLSID\$0\LocalServer32" ""
        ${If} $1 != ""
            Push $1
            Call ServerProgram
            Call PeMachine
            Pop $1
            ${If} $1 = ${MACHINE_X64}
            ${AndIf} ${RunningX64}
                StrCpy $PowerPoint 64
            ${ElseIf} $1 = ${MACHINE_X86}
                StrCpy $PowerPoint 32
            ${EndIf}
        ${EndIf}
    ${EndIf}
    Pop $1
    Pop $0
FunctionEnd

; $PowerPoint: "64", "32" or "" when no readable registration was found. The
; 64-bit view first: it is the one a 64-bit PowerPoint registers in.
Function FindPowerPoint
    StrCpy $PowerPoint ""
    ${If} ${RunningX64}
        SetRegView 64
        Call CheckRegisteredPowerPoint
    ${EndIf}
    ${If} $PowerPoint == ""
        SetRegView 32
        Call CheckRegisteredPowerPoint
    ${EndIf}
    SetRegView 32
FunctionEnd
