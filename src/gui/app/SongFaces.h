#pragma once

namespace korvane {

// Lets the windows' 宋体 (SimSun) stand for a Song-style face of the system. A Debian
// desktop has no SimSun, and its font matching would draw those labels in a sans face;
// the windows were designed in the printed Song style. A SimSun installed on the computer
// is still used first. Call it before the first window is made.
void use_song_faces_for_simsun();

} // namespace korvane
