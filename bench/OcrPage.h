#pragma once

namespace korvane::bench {

// What reading one scanned page costs: an A4 page at 300 dpi, printed at test time with a
// letter's worth of Chinese and some Latin text, read by the program's recognizer on one
// thread. The median seconds per page over `pages` pages; negative when a page cannot be read.
double seconds_per_ocr_page(int pages);

} // namespace korvane::bench
