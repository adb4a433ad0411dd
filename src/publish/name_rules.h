#pragma once
// The Unicode rules for station names, the same at the station (its [Publish] Station) and at the
// office (every name heard on the broker): a name must read as itself. The character data is
// ICU's (Debian's libicu), never a table of ours.
#include <string>
#include <string_view>

namespace orb {

// Why the name may pass for another or hides what it is, in words for a log line; empty when it
// is fine. Refused: text that is not UTF-8; control, format (zero-width, byte-order mark,
// bidirectional controls), private-use or unassigned characters; any space but U+0020; a blank
// at either end; text not in Unicode NFC; and a name that looks like it holds '/', '+', '#' or
// '\' (a full-width or division slash, for example), which would pass for another topic or folder.
std::string UnicodeNameProblem(std::string_view name);

// The name reduced to what a reader cannot tell apart: NFKC with case folding. Two names with the
// same key ("Real1" and "real1", a full-width and a plain "１") are one station to a person.
// Empty for text that is not UTF-8.
std::string NameFoldKey(std::string_view name);

}  // namespace orb
