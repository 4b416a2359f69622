// The install script: the archive comment read as 'Name=value' lines. Each phase of the run reads
// the whole text again and lets the commands of that phase act; nothing is kept in parsed form.
#pragma once
#include <stddef.h>

enum ScriptPhase {
    PHASE_DIALOG = 0,
    PHASE_TEMP_FOLDER = 1,
    PHASE_DELETE = 2,
    PHASE_LICENSE = 3,
    PHASE_SETUP = 4,
    PHASE_PRESETUP = 5,
    PHASE_SHORTCUTS = 6,
    PHASE_PRESCAN = 7,
};

enum ScriptCommand {
    CMD_DELETE = 0, CMD_TEXT, CMD_TITLE, CMD_PATH, CMD_SILENT, CMD_OVERWRITE, CMD_SETUP,
    CMD_TEMP_MODE, CMD_LICENSE, CMD_PRESETUP, CMD_SHORTCUT, CMD_SAVE_PATH, SCRIPT_COMMAND_COUNT,
};

const int SCRIPT_LINE_CAPACITY = 4096;
const int SCRIPT_FIELD_COUNT = 6;
// Every Path line offers its folder (and the remembered one) in the destination list; a script
// with more Path lines than this has its later entries left out.
const int SCRIPT_PATH_CHOICES = 16;

// What the commands put into the start dialog: its caption, the destination field and its
// drop-down entries, the license caption. Front ends read it after each phase.
struct ScriptView {
    char caption[SCRIPT_LINE_CAPACITY];
    bool captionSet;
    char destination[1024];
    bool destinationSet;
    char choices[SCRIPT_PATH_CHOICES][1024];
    int choiceCount;
    char licenseCaption[SCRIPT_LINE_CAPACITY];
};
extern ScriptView gScriptView;

struct ScriptLine {
    bool hasValue;  // an '=' was seen
    bool cut;       // the line went on beyond the buffer; the rest comes as the next line
};

// Reads one line at text; returns the position after it, or null at the end of the text.
// value may be null: then '=' is an ordinary character and nothing is expanded.
const char* ReadScriptLine(const char* text, char* name, char* value, int capacity, ScriptLine* line);
// Takes one comma-separated field of a value; returns where the next field starts, or null
// at the end of the value (field then empty).
const char* SplitField(const char* position, char* field, int capacity);
// The block after a Text or License line; a new heap text (free()) or null.
char* ReadTextBlock(const char* position);
// Runs one phase over the whole script (gSettings.scriptText).
void RunScriptPhase(int phase);
// The folder a Path value names (program files folder for a bare relative name); false when
// the command is ignored.
bool ResolveScriptPath(const char* value, char* folder, size_t capacity);
