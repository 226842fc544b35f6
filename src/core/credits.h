// The names, notices and addresses the game's own screens show.
#pragma once

namespace zorax::credits {

inline constexpr const char* kMakerName = "The ZORAX Team";
inline constexpr const char* kRightsNotice = "(C) 2026 The ZORAX Team";
// The main menu's two credit lines: the maker and the event's organiser,
// then the event.
inline constexpr const char* kCreditLine1 = "The ZORAX Team for the Example Jam crew";
inline constexpr const char* kCreditLine2 = "Made for the Example Game Jam 2026.";
// The exit screen.
inline constexpr const char* kExitMakerSentence = " The ZORAX Team made this game. Visit us at ";
inline constexpr const char* kMakerAddress = "https://zorax.example.org";
inline constexpr const char* kExitEventSentence = " To play the other games of the Example Game Jam, go to";
inline constexpr const char* kEventAddress = "https://jam.example.org";
// The fatal-error screen's handle.
inline constexpr const char* kMakerHandle = "@zorax_example";

}  // namespace zorax::credits
