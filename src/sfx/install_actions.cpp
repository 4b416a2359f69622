// Dispatches the script commands that act on the system to their phase: presetup programs
// before anything is deleted or extracted, Delete before extraction, shortcuts after it, setup
// programs last.
#include "sfx/install_actions.h"

#include "sfx/script.h"

void RunInstallCommand(int command, int phase, const char* value) {
    if (command == CMD_PRESETUP && phase == PHASE_PRESETUP) {
        RunProgram(value, true);
    } else if (command == CMD_DELETE && phase == PHASE_DELETE) {
        DeleteMatches(value);
    } else if (command == CMD_SHORTCUT && phase == PHASE_SHORTCUTS) {
        static char fields[SCRIPT_FIELD_COUNT][SCRIPT_LINE_CAPACITY];
        const char* pointers[SCRIPT_FIELD_COUNT];
        const char* next = value;
        for (int i = 0; i < SCRIPT_FIELD_COUNT; i++) {
            next = SplitField(next, fields[i], SCRIPT_LINE_CAPACITY);
            pointers[i] = fields[i];
        }
        CreateShortcut(pointers);
    } else if (command == CMD_SETUP && phase == PHASE_SETUP) {
        RunProgram(value, false);
    }
}
