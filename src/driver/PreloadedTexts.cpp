/*
 * Hands five text fields of one global record to the message table, each paired with its message
 * number.
 */
#include "driver/PreloadedTexts.h"

PreloadedTexts preloadedTexts;

void PreloadServerDialogTexts(MessageTable& table) {
    table.preload(81, preloadedTexts.serverNote);
    table.preload(78, preloadedTexts.serverLabel);
    table.preload(79, preloadedTexts.linkCaption);
    table.preload(80, preloadedTexts.linkTarget);
    table.preload(82, preloadedTexts.description);
}
