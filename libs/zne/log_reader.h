// The reader of a phase's log (a plan, an apply, a query run, a module
// test run) while the phase still runs: it polls the log address from its
// offset until the log's end marker is seen and the phase has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/io.h"
#include "libs/cleanhttp/url.h"

namespace zne {

class Requester;

class LogReader final : public cleanhttp::Reader {
 public:
  // Whether the phase has ended.
  using DoneCheck = std::function<base::Result<bool>()>;

  LogReader(Requester* client, base::Context ctx, DoneCheck done, cleanhttp::URL logURL)
      : client_(client), ctx_(std::move(ctx)), done_(std::move(done)), logURL_(std::move(logURL)) {}

  // The next log bytes at the front of `buf`; 0 with no error at the end of
  // the log. Waits between empty fetches (574 ms growing to 2 s) and ends
  // with the context's error when the context ends first.
  base::Result<size_t> Read(char* buf, size_t n) override;

  int64_t offset() const { return offset_; }

 private:
  // One fetch; `progress` false means nothing was read and the phase may
  // still be running (the caller waits and fetches again).
  base::Result<size_t> fetch(char* buf, size_t n, bool* progress);

  Requester* client_;
  base::Context ctx_;
  DoneCheck done_;
  cleanhttp::URL logURL_;
  int64_t offset_ = 0;
  int reads_ = 0;
  bool startOfText_ = false;
  bool endOfText_ = false;
};

// Opens the log at `logURL` of the record that `what` and `id` name (as in
// "plan %s does not have a log URL"); nothing is fetched until the first
// read.
base::Result<cleanhttp::ReaderPtr> OpenLog(Requester* client, const base::Context& ctx, std::string_view what,
                                           const std::string& id, const std::string& logURL,
                                           LogReader::DoneCheck done);

}  // namespace zne
