// The English message table and the ring of result buffers that MessageText hands out.
// Texts are kept exactly as the resource string table holds them (the Win32 .rc mirrors them).
#include "run/messages.h"

#include <string.h>

namespace {

// Lookups scan the tables one entry after another, so entries need no order; an id found in no
// table gives "".
struct MessageEntry {
    int id;
    const char* text;
};

// Each id matches its MessageId number. Ids such as 516 (seek) have no entry here, so their text
// is "" and ReportMessage logs nothing for them.
const MessageEntry MESSAGE_TABLE[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {170, "%s is a link: nothing is written through it"},
};

#ifndef _WIN32
// Where the Windows texts would mislead on Linux (windows to look at, rebooting, downloads),
// the POSIX builds say what is true there.
const MessageEntry POSIX_MESSAGE_TABLE[] = {
    {127, "Errors encountered while performing the operation\nSee the messages above for details"},
    {131, "Some files could not be created.\nCheck that the destination folder is writable and has free space, "
          "then run the installation again"},
    {132, "Some files failed their check: the password is wrong or the installer is damaged.\n"
          "Check the password; if it is right, get a new copy of the installer"},
};
#endif

// Eight 256-byte result buffers. Each MessageText call takes the next one, so a result is
// overwritten by the eighth call after it.
char gMessageRing[MESSAGE_RING_SIZE][MESSAGE_CAPACITY];
int gMessageRingNext = 0;
MessageTranslator gTranslator = nullptr;

}  // namespace

// The POSIX table is searched first and the first match wins, so its texts for 127, 131 and 132
// replace the Windows ones.
const char* EnglishMessageText(int id) {
#ifndef _WIN32
    for (const MessageEntry& entry : POSIX_MESSAGE_TABLE)
        if (entry.id == id)
            return entry.text;
#endif
    for (const MessageEntry& entry : MESSAGE_TABLE)
        if (entry.id == id)
            return entry.text;
    return "";
}

const char* MessageText(int id) {
    // Takes the current slot, then advances the index modulo 8: after slot 7 comes slot 0.
    char* buffer = gMessageRing[gMessageRingNext];
    gMessageRingNext = (gMessageRingNext + 1) % MESSAGE_RING_SIZE;
    // Resource strings are loaded with a 255-character limit; keep the same cut.
    const char* english = EnglishMessageText(id);
    // Texts are cut at 255 characters: a 300-character text is copied as 255 characters, with the
    // terminator at buffer[255].
    size_t length = strlen(english);
    if (length > (size_t)MESSAGE_CAPACITY - 1)
        length = MESSAGE_CAPACITY - 1;
    memcpy(buffer, english, length);
    buffer[length] = 0;
    // The translator may write up to MESSAGE_CAPACITY bytes. The last byte is set to zero
    // afterwards, so even a translator that fills every byte leaves a terminated string.
    if (gTranslator != nullptr) {
        gTranslator(buffer, MESSAGE_CAPACITY);
        buffer[MESSAGE_CAPACITY - 1] = 0;
    }
    return buffer;
}

// Null restores the plain English texts. The hook applies only to calls made after it is set;
// results already handed out stay as they are.
void SetMessageTranslator(MessageTranslator translator) {
    gTranslator = translator;
}
