#pragma once
// Encoders of framework text (UTF-8) for the places it lands in a page: element content and
// attribute values, script string literals, hidden-field values.
#include <cstdint>
#include <string>
#include <string_view>

// Escapes the characters markup treats specially (" & ' < >). With AConvertEOLs a line feed
// becomes "<br>" and a carriage return is dropped; with AConvertSpaces a blank becomes "&nbsp;".
std::string TextToHTML(std::string_view AText, bool AConvertEOLs = true, bool AConvertSpaces = false);
void AppendTextToHTML(std::string& AOut, std::string_view AText, bool AConvertEOLs = true,
                      bool AConvertSpaces = false);

// Text ready to stand between quotes (either kind) in a script: line feed becomes \n, carriage
// return goes, " ' < > \ get a backslash, so do the "/" of "</script" and the "!" of "<!--" (the
// text cannot end or disturb the script block it stands in), and the line separators U+2028 and
// U+2029 become \u2028 and \u2029.
std::string TextToJSStringLiteral(std::string_view AText);

// Text for markup that a page script writes (message pages, the message window, the termination
// page): TextToHTML's escapes, and the backslash and U+2028/U+2029 as character references, so
// the result reads as the same text inside a script string of either quote at any depth.
// Without AConvertEOLs, CR and LF become character references too.
std::string TextToScriptedHTML(std::string_view AText, bool AConvertEOLs = true);

// Markup to stand between single quotes in a script inside a page (a page written through
// document.writeln): backslash and apostrophe get a backslash, "</script" becomes
// "<\/script", CR and LF become \r and \n, U+2028 and U+2029 become \u2028 and \u2029.
std::string MarkupToJSStringLiteral(std::string_view AMarkup);

// Hidden-field values: letters A-Z and a-z, digits, "," "-" "." "_" stay; every other character
// becomes "&#<code point>;". Bytes that are not valid UTF-8 count as U+FFFD.
std::string TextToHTMLStringLiteral(std::string_view AText);

// ACode (a code point up to U+10FFFF) appended as UTF-8.
void AppendUTF8(std::string& AOut, uint32_t ACode);
