// Test support: whether a process has gone, waiting a moment for it; one
// that was killed may be a zombie of whoever took it in for that long.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace base {

// True once `pid` is gone or a zombie, within two seconds; false otherwise.
inline bool GoneSoon(int pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, comm, state;
    if (!(stat >> id >> comm >> state) || state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace base
