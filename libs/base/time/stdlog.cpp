/*
 * Stamps a message with the local time and passes it to the current sink or to standard error,
 * under one mutex.
 */
#include "libs/base/time/stdlog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "libs/base/time/time.h"

namespace base {
namespace {

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

StdLogSink& Sink() {
  static StdLogSink sink;
  return sink;
}

}  // namespace

void StdLog(std::string_view message) {
  std::string line = Now().Local().Format("2006/01/02 15:04:05 ");
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lock(Mu());
  if (Sink()) {
    // Runs with the mutex held, so a sink must not call StdLog or SetStdLogSink.
    Sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

StdLogSink SetStdLogSink(StdLogSink sink) {
  std::lock_guard<std::mutex> lock(Mu());
  return std::exchange(Sink(), std::move(sink));
}

}  // namespace base
