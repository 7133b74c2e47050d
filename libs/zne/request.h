// Prepared requests of the API client, sending them and reading answers.
#pragma once

#include <memory>
#include <string>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/cleanhttp/http.h"
#include "libs/cleanhttp/io.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "libs/zne/limiter.h"

namespace zne {

// What an answer is read into: nothing, a described record, a byte sink,
// or a text that takes the body over as the transport holds it (a large
// download is then held once, never copied).
struct Model {
  Model() = default;
  Model(base::Ref r) : ref(r) {}              // NOLINT: implicit on purpose
  Model(cleanhttp::Writer* w) : writer(w) {}  // NOLINT
  Model(std::string* b) : bytes(b) {}         // NOLINT
  template <class T,
            class = std::enable_if_t<!std::is_base_of_v<cleanhttp::Writer, T> && !std::is_same_v<T, std::string>>>
  Model(T* v) : ref(base::Ref::To(*v)) {}  // NOLINT
  base::Ref ref;
  cleanhttp::Writer* writer = nullptr;
  std::string* bytes = nullptr;
  bool empty() const { return ref.type == nullptr && writer == nullptr && bytes == nullptr; }
};

class ClientRequest {
 public:
  // The prepared request's own header map; callers may change it before
  // sending.
  cleanhttp::Header& Header() { return retryableRequest_.Header(); }
  const retryablehttp::Request& request() const { return retryableRequest_; }
  // The most bytes of the answer kept (a download's own limit) in place of
  // the transport's.
  void SetMaxAnswer(int64_t bytes) { retryableRequest_.Raw().max_body = bytes; }

  // Sends with rate limiting and retries, maps an error status, then reads
  // the JSON:API body into `model` (or copies it into a writer, or hands it
  // to a text).
  base::Error Do(const base::Context& ctx, Model model = {});
  // As Do for plain-JSON endpoints: 200-399 succeed (304 leaves the model).
  base::Error DoJSON(const base::Context& ctx, Model model = {});
  // The open body of a 200-399 answer (none for 304); the caller closes it.
  base::Result<cleanhttp::ReaderPtr> DoRaw(const base::Context& ctx);

 private:
  friend class Client;
  base::Result<retryablehttp::ResponsePtr> send(const base::Context& ctx);

  retryablehttp::Request retryableRequest_;
  std::shared_ptr<retryablehttp::Client> http_;
  std::shared_ptr<Limiter> limiter_;
};

}  // namespace zne
