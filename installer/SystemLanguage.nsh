; The installer's language follows the system's default language by the rule
; the program uses for its language module (host/app/LanguageChoice): Chinese
; for Singapore and the PRC is Simplified, every other Chinese Traditional;
; otherwise the primary language decides, English when none of ours fits.
!macro TeloraSystemLanguage
    System::Call 'kernel32::GetSystemDefaultLangID() i .r0'
    IntOp $0 $0 & 0xFFFF
    IntOp $1 $0 & 0x3FF
    ${If} $1 = 0x04
        ${If} $0 = 0x0804
        ${OrIf} $0 = 0x1004
            StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
        ${Else}
            StrCpy $LANGUAGE ${LANG_TRADCHINESE}
        ${EndIf}
    ${ElseIf} $1 = 0x07
        StrCpy $LANGUAGE ${LANG_GERMAN}
    ${ElseIf} $1 = 0x0C
        StrCpy $LANGUAGE ${LANG_FRENCH}
    ${Else}
        StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${EndIf}
!macroend
