/*
 * Fills the five dialog buffers from the message table; a longer text is cut at 999 characters,
 * and without an open table file each becomes empty.
 */
#include "texts/PreloadedTexts.h"

#include "texts/MessageNumbers.h"

PreloadedTexts preloadedTexts;

void PreloadServerDialogTexts(MessageTable& table) {
    table.preload(kServerNoteMessage, preloadedTexts.serverNote);
    table.preload(kServerLabelMessage, preloadedTexts.serverLabel);
    table.preload(kLinkCaptionMessage, preloadedTexts.linkCaption);
    table.preload(kLinkTargetMessage, preloadedTexts.linkTarget);
    table.preload(kNoServerDescription, preloadedTexts.description);
}
