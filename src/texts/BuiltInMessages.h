// English texts for the message numbers that the installation's Language.Txt may not have yet
// (an older installation keeps its file): shown when the table gives an empty text.
#pragma once

// The built-in text of message `number`; the empty text for a number that has none.
const char* BuiltInMessage(int number);
