// The translation block that zep create --translations puts between the Windows module and
// the archive: built from a UTF-8 source file people write, in the code page and the form the
// module reads, and checked against the module's own search for it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The module reads at most this much of the block, zero byte included here.
const size_t TRANSLATION_BLOCK_LIMIT = 65536;

// The key the module looks a text up by: CRC-32 of the kind byte ('s' messages, '$' dialog
// texts), the context (a dialog's resource name; none for messages) and the English text,
// all in Windows-1252.
uint32_t TranslationKey(char kind, const std::string& context, const std::string& english);

// Source form, one entry a line ('#' comments and blank lines are skipped):
//   s|English=Translation            a message text
//   $DIALOG|English=Translation      a dialog text; DIALOG is the dialog's resource name
//   $DIALOG|=WIDTH*HEIGHT            the dialog's scale in percent
//   $LTR|LTR=RTL                     right-to-left dialogs
// Escapes in both texts: \n \r \t \" \\ and \= (an equals sign inside the English text).
// False with problem set ("line N: ...") when the source cannot be turned into a block.
bool BuildTranslationBlock(const char* source, size_t size, std::vector<uint8_t>& block,
                           std::string& problem);
bool LoadTranslationBlock(const char* path, std::vector<uint8_t>& block, std::string& problem);

// Where the module's search finds a block in a file starting with these bytes, or -1 when
// it reaches the archive marker, the end or its read limit first.
int64_t FindTranslationBlock(const uint8_t* bytes, size_t size);

// Appends the block to the module and checks that the module will find it there.
bool AttachTranslationBlock(std::vector<uint8_t>& module, const std::vector<uint8_t>& block,
                            std::string& problem);
