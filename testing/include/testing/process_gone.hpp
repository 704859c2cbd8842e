#pragma once
// Whether a process has ended: no such process, or only a zombie left for its new parent to reap.
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace testing_support {

inline bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

}  // namespace testing_support
