// The user's preferences as the screens read them; settings/ fills them from
// VELDIS.CFG, and these are the values when it does not say otherwise.
#pragma once

#include <cstdint>

struct Settings {
  int16_t cursor = 0;
  int16_t page = 0;
  int16_t chapter = 0;
  int16_t author = 1;
  int16_t save = 0;
  int16_t csr_color = 14;
  int16_t bas_color = 15;
  int16_t res_color = 3;
  int16_t del_color = 4;
  int16_t txt_color = 15;
  int16_t fil_color = 15;
  int16_t sel_color = 14;
  char shape[3] = {'\x81', '\x9C', '\0'};  // ●
  int16_t resume = 0;  // 1: a log opens where it was left
  int16_t marks = 0;   // 1: the list marks the messages not yet read
};
