// The texts of the server selection dialog, copied out of the message table once at start
// because a lookup's buffer is overwritten by the next lookup. They live for the whole run; the
// dialog refreshes `description` whenever the chosen server changes.
#pragma once

#include "texts/MessageTable.h"

struct PreloadedTexts {
    char serverNote[MessageTable::kPreloadSize];   // message 81, static control 1011
    char serverLabel[MessageTable::kPreloadSize];  // message 78, static control 1010
    char linkCaption[MessageTable::kPreloadSize];  // message 79, link button 1008
    char linkTarget[MessageTable::kPreloadSize];   // message 80, what the link button opens
    char description[MessageTable::kPreloadSize];  // message 82, description control 1006
};

extern PreloadedTexts preloadedTexts;

// Preloads messages 81, 78, 79, 80 and 82, in this order.
void PreloadServerDialogTexts(MessageTable& table);
