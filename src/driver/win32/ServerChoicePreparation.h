// The server choice as the settings left it: proxy flag, chosen server (or a random pick at the
// first start) and the lock of the choice.
#pragma once

void PrepareServerChoice();
