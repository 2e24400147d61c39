// The numbers of the texts of Language.Txt that the program shows, named once. The wording is the
// installation's; BuiltInMessages holds English texts for the numbers an older file may lack.
#pragma once

// The master server did not answer.
constexpr int kNoAnswerMessage = 51;

// The server selection dialog's texts, preloaded at start.
constexpr int kServerLabelMessage = 78;
constexpr int kLinkCaptionMessage = 79;
constexpr int kLinkTargetMessage = 80;
constexpr int kServerNoteMessage = 81;
constexpr int kNoServerDescription = 82;

// No patch server can be used, or the stream connection failed.
constexpr int kNoServerMessage = 85;

constexpr int kStepDownFailedMessage = 94;

// The progress dialog: the postpone button's caption, which is also its status line when the disk
// has too little room for the patch, and the status line's format during a download.
constexpr int kPostponeText = 183;
constexpr int kProgressFormat = 184;

// A file of the installation that cannot be opened or has the wrong size.
constexpr int kFileWarning = 187;

// Why a patch could not be applied or a patch program not started.
constexpr int kNotAnUpgradeMessage = 190;
constexpr int kLibraryMissingMessage = 191;
constexpr int kLibraryRefusedMessage = 192;
constexpr int kSignatureInvalidMessage = 193;
constexpr int kPublisherNotTrustedMessage = 194;
constexpr int kProgramNotStartedMessage = 195;

// The received patch file cannot be written.
constexpr int kCannotWriteMessage = 196;
