// Translated texts: an optional block in the module's own file, before the archive, maps keys
// computed from the English texts to their translations, scales dialogs and can turn every
// dialog right to left. Without a block everything stays English.
#pragma once
#include <windows.h>

struct LanguageData {
    char* text;  // the unescaped block, entries separated by form feeds; null without a block
    int size;
    bool rightToLeft;
};
extern LanguageData gLanguage;

// The first byte of every key: message-table texts and dialog (window) texts.
const char TEXT_KIND_MESSAGE = 's';
const char TEXT_KIND_DIALOG = '$';

// Loads the block from the named file (a bare name is looked for beside the program).
void LoadLanguageData(const char* fileName);
// The translation of text, or text itself, into out (capacity bytes, terminated); text and out
// may be the same buffer. context may be null.
void Localize(const char* text, char* out, int capacity, const char* context, char kind);
// Every dialog procedure of the module passes each message through here first.
void LocalizeDialog(HWND dialog, UINT message, const char* resourceName);
// For SetMessageTranslator: translates a message-table text in place.
void TranslateMessageText(char* text, int capacity);
