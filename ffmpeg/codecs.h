#pragma once

namespace desilence {

// What desilence knows of the sound codecs it copies.

// The longest sound packet common in recordings (MP3 at 8 kHz: 0.144 s). A
// stream copy keeps only the packets that start at or after its start
// time, so a cut may begin up to this much late; a piece shorter than this
// may hold the start of no packet at all, and then nothing of it can be
// copied.
inline constexpr double LONGEST_SOUND_PACKET = 0.15;

}  // namespace desilence
