; Running copies of Telora are asked to exit before their files are replaced
; or removed, never killed: a copy may be in the middle of a link with the
; handset, and its exit sequence takes that down in order. Every main dialog
; of the program carries the window property below (host/ui/Activation.h);
; WM_CLOSE sent to it runs the exit sequence. A copy that has not ended after
; the wait is left alone: the user may exit it and retry, or give up, which
; fails a silent run.

!define TELORA_PROGRAM_PROPERTY "Telora.Program.{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}"
!define TELORA_EXIT_WAIT_MS 15000
!define SYNCHRONIZE 0x00100000
!define WAIT_OBJECT_0 0

!macro TeloraRunningCopiesFunction un
Function ${un}AskRunningCopiesToExit
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $0 0
    ${Do}
        ; The next top-level dialog after $0; 0 when there is none.
        FindWindow $0 "#32770" "" 0 $0
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetPropW(p r0, w "${TELORA_PROGRAM_PROPERTY}") p .r1'
        ${If} $1 <> 0
            DetailPrint "$(TeloraAskingToExit)"
            System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r2)'
            System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r2) p .r3'
            System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
            ${If} $3 <> 0
                System::Call 'kernel32::WaitForSingleObject(p r3, i ${TELORA_EXIT_WAIT_MS}) i .r1'
                System::Call 'kernel32::CloseHandle(p r3)'
            ${Else}
                ; No handle on its process: its window going is the sign.
                StrCpy $2 0
                ${Do}
                    System::Call 'user32::IsWindow(p r0) i .r1'
                    ${If} $1 = 0
                        ${Break}
                    ${EndIf}
                    Sleep 100
                    IntOp $2 $2 + 100
                ${LoopUntil} $2 >= ${TELORA_EXIT_WAIT_MS}
            ${EndIf}
            ${If} $1 <> ${WAIT_OBJECT_0}
                MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(TeloraStillRunning)" /SD IDCANCEL IDRETRY +2
                Abort "$(TeloraStillRunning)"
            ${EndIf}
            ; The list of windows changed: look again from the first.
            StrCpy $0 0
        ${EndIf}
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend

!insertmacro TeloraRunningCopiesFunction ""
!insertmacro TeloraRunningCopiesFunction "un."
