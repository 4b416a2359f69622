// Fuzz target: the install script reader: lines, fields and text blocks, and the phases that
// only fill the dialog and the settings (prescan, dialog, license). The phases that run
// programs, delete files or make shortcuts are left out: they act on the machine.
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_support.h"
#include "sfx/script.h"
#include "sfx/settings.h"

namespace {

void ResetScriptState() {
    free(gSettings.htmlText);
    free(gSettings.licenseText);
    gSettings.htmlText = nullptr;
    gSettings.licenseText = nullptr;
    gSettings.destinationArg[0] = 0;
    gSettings.silentLevel = 0;
    gSettings.savePath = false;
    gSettings.scriptPath[0] = 0;
    memset(&gScriptView, 0, sizeof gScriptView);
}

// Every line and every field of its value, the way the install phases take them apart.
void SplitEveryLine(const char* text) {
    static char name[SCRIPT_LINE_CAPACITY];
    static char value[SCRIPT_LINE_CAPACITY];
    static char field[SCRIPT_LINE_CAPACITY];
    ScriptLine line;
    const char* p = text;
    const char* next;
    while ((next = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line)) != nullptr) {
        const char* f = value;
        while (f != nullptr)
            f = SplitField(f, field, SCRIPT_LINE_CAPACITY);
        char* block = ReadTextBlock(next);
        free(block);
        p = next;
    }
    // The name-only form, where '=' is an ordinary character.
    p = text;
    while ((next = ReadScriptLine(p, name, nullptr, SCRIPT_LINE_CAPACITY, &line)) != nullptr)
        p = next;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = (char*)malloc(size + 1);
    if (text == nullptr)
        return 0;
    memcpy(text, data, size);
    text[size] = 0;
    ResetFuzzRun("");
    ResetScriptState();
    gSettings.scriptText = text;
    gSettings.scriptLength = (int)size;

    SplitEveryLine(text);
    RunScriptPhase(PHASE_PRESCAN);
    RunScriptPhase(PHASE_DIALOG);
    RunScriptPhase(PHASE_LICENSE);

    gSettings.scriptText = nullptr;
    gSettings.scriptLength = 0;
    free(text);
    ResetScriptState();
    return 0;
}
