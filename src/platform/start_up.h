#pragma once

namespace platform {

// Loads what the C library otherwise loads on first use (the local time zone),
// so that nothing is allocated for it later, while logs are opened; large
// buffers are given pages of their own (see start_up.cpp).
void prepare_services();

}  // namespace platform
