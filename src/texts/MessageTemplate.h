// Message texts come from Language.Txt, a file of the installation, yet they are the format of a
// call with a fixed list of arguments. A conversion the arguments do not match would read beyond
// them; this fits a text to its arguments first.
#pragma once

#include <string>

// `kinds` names the arguments in order: 's' a narrow text, 'n' a 32-bit number. Each conversion
// of the Win32 formatted print (wsprintfA) in `text` takes the next argument; a conversion with
// no argument left, or of the wrong kind, or of a form that reads something else (wide texts,
// 64-bit numbers, pointers), gets its '%' doubled so that it is printed as it stands.
std::string FitToArguments(const char* text, const char* kinds);
