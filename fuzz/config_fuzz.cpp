// Arbitrary VELDIS.CFG contents, and arbitrary environments for the
// temporary path.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorld& world = fuzz_world();
  Settings settings;
  load_settings_file(settings, fuzz_file(data, size).c_str());
  if (settings.cursor < 0 || settings.cursor > 1 || settings.page < 0 || settings.page > 1 || settings.chapter < 0 ||
      settings.chapter > 1 || settings.author < 0 || settings.author > 1 || settings.save < 0 || settings.save > 1)
    __builtin_trap();
  if (settings.shape[2] != 0) __builtin_trap();

  // The same bytes as an environment: strings split at zero bytes.
  std::vector<std::string> strings;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      strings.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  strings.push_back(current);
  std::vector<char*> env;
  for (std::string& s : strings) env.push_back(s.data());
  env.push_back(nullptr);
  make_temp_path_from(*world.view, env.data());
  size_t len = strnlen(world.view->temp_path, sizeof world.view->temp_path);
  if (len == sizeof world.view->temp_path || len < 10 ||
      std::strcmp(world.view->temp_path + len - 10, "veldis.$$$") != 0)
    __builtin_trap();
  return 0;
}
