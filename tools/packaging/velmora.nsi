; The Windows installer: puts the VST3 bundle where every host looks
; (Common Files\VST3), registers an uninstaller with the list of programs,
; replaces an installed older or equal version in place and refuses to put an
; older version over a newer one. Built by tools/packaging/make-installer.sh,
; which gives VERSION, BUNDLE (the built Velmora.vst3 folder), LICENCE (a
; text file) and OUTFILE on the command line.
;   /S installs (or, run on the uninstaller, removes) without a window.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WordFunc.nsh

!define PRODUCT "Velmora"
!define PUBLISHER "Tarnwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
; The uninstaller's own folder; the bundle goes to the VST3 folder.
!define PROGRAM_DIR "$PROGRAMFILES64\Tarnwick\Velmora"
!define BUNDLE_DIR "$COMMONFILES64\VST3\Velmora.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$COMMONFILES64\VST3"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs the ${PRODUCT} ${VERSION} synthesizer as a 64-bit VST3 instrument into$\r$\n$\r$\nC:\Program Files\Common Files\VST3$\r$\n$\r$\nwhere every VST3 host looks for plug-ins. An older ${PRODUCT} there is replaced; your own presets are kept.$\r$\n$\r$\nClose your music programs before you go on, and let them scan for new plug-ins afterwards."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    ; A newer version stays: going back means removing it first.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != ""
        ${VersionCompare} "$0" "${VERSION}" $1
        ${If} $1 == 1
            MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} $0 is installed, which is newer than ${VERSION}. Remove it first (Settings > Apps) to go back to ${VERSION}." /SD IDOK
            SetErrorLevel 3
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "Velmora VST3"
    ; The old bundle goes whole, so no file of an earlier version stays beside the new ones.
    RMDir /r "${BUNDLE_DIR}"
    SetOutPath "$COMMONFILES64\VST3"
    File /r "${BUNDLE}"

    SetOutPath "${PROGRAM_DIR}"
    WriteUninstaller "${PROGRAM_DIR}\Uninstall Velmora.exe"

    ${GetSize} "${BUNDLE_DIR}" "/S=0K" $0 $1 $2
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE_DIR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${PROGRAM_DIR}\Uninstall Velmora.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${PROGRAM_DIR}\Uninstall Velmora.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; The bundle, the uninstaller and its entry; the user's presets and every
; other plug-in in the VST3 folder stay.
Section "Uninstall"
    RMDir /r "${BUNDLE_DIR}"
    Delete "${PROGRAM_DIR}\Uninstall Velmora.exe"
    RMDir "${PROGRAM_DIR}"
    RMDir "$PROGRAMFILES64\Tarnwick"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
