#pragma once

namespace platform {

// The user's locale, as far as the program uses it: its character set (the
// terminal's text and file names) and the language of the system's error
// texts. The other categories are left at "C": nothing reads them, and each
// one costs files of its own to load at every start.
void take_locale();

// Loads what the C library otherwise loads on first use (the local time zone),
// so that nothing is allocated for it later, while logs are opened; large
// buffers are given pages of their own (see start_up.cpp).
void prepare_services();

}  // namespace platform
